// probel's language identifier: naive Bayes over byte n-grams that one automaton pass finds.
#include "tools/probel/langid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <typename T> T *allocate(size_t n) { return static_cast<T *>(malloc(n ? n * sizeof(T) : 1)); }

uint32_t get_le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t get_le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

double get_f32(const unsigned char *p)
{
    uint32_t bits = get_le32(p);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr size_t HEADER_SIZE = 20;
constexpr uint32_t FORMAT_VERSION = 1;

// The model file's sections, found from its header; false when the sizes do not add up.
struct Layout {
    uint32_t features, languages, states;
    const unsigned char *codes, *prior, *parents, *edge_bytes, *feature_nodes, *weights;
};

bool read_layout(const unsigned char *bytes, size_t size, Layout *layout)
{
    if (!bytes || size < HEADER_SIZE || memcmp(bytes, "LMDL", 4) != 0 ||
        get_le32(bytes + 4) != FORMAT_VERSION)
        return false;
    layout->features = get_le32(bytes + 8);
    layout->languages = get_le32(bytes + 12);
    layout->states = get_le32(bytes + 16);
    // Trie parents are 16-bit, so 65536 states at most; a model needs a language and a state.
    if (layout->languages == 0 || layout->states == 0 || layout->states > 65536 ||
        layout->features > 65536 || layout->languages > 4096)
        return false;
    const uint64_t edges = layout->states - 1u;
    const uint64_t need = HEADER_SIZE + uint64_t{layout->languages} * 4 + uint64_t{layout->languages} * 4 +
                          edges * 2 + edges + uint64_t{layout->features} * 2 +
                          uint64_t{layout->features} * layout->languages * 4;
    if (need != size)
        return false;
    const unsigned char *p = bytes + HEADER_SIZE;
    layout->codes = p;
    p += size_t{layout->languages} * 4;
    layout->prior = p;
    p += size_t{layout->languages} * 4;
    layout->parents = p;
    p += edges * 2;
    layout->edge_bytes = p;
    p += edges;
    layout->feature_nodes = p;
    p += size_t{layout->features} * 2;
    layout->weights = p;
    return true;
}

// The automaton of the trie: the goto edges, with every missing edge resolved through the
// failure links, so that each byte costs one table lookup. Nodes come breadth first with the
// children of one parent together, so a node's failure state (shallower) is always complete
// before the node's own row is made from it.
bool build_automaton(LanguageModel *model, const Layout &layout, std::vector<uint32_t> *fail)
{
    const uint32_t states = layout.states;
    model->transitions = allocate<uint32_t>(size_t{states} * 256);
    if (!model->transitions)
        return false;
    fail->assign(states, 0);
    memset(model->transitions, 0, 256 * sizeof(uint32_t));
    uint32_t child = 1;  // the next node whose parent edge is to be placed
    for (uint32_t s = 0; s < states; ++s) {
        if (s > 0 && child <= s)
            return false;  // node s was never placed under a parent before it
        uint32_t *row = model->transitions + size_t{s} * 256;
        if (s > 0)
            memcpy(row, model->transitions + size_t{(*fail)[s]} * 256, 256 * sizeof(uint32_t));
        // Invariant: every node below child has its edge placed, and those of parent s follow.
        uint32_t previous_byte = 256;
        while (child < states && get_le16(layout.parents + (child - 1) * size_t{2}) == s) {
            unsigned byte = layout.edge_bytes[child - 1];
            if (previous_byte != 256 && byte <= previous_byte)
                return false;  // not ordered by byte: two edges could share one
            previous_byte = byte;
            // Before the edge is placed, the row still holds what the failure state does.
            (*fail)[child] = s == 0 ? 0 : row[byte];
            row[byte] = child;
            ++child;
        }
        if (child < states && get_le16(layout.parents + (child - 1) * size_t{2}) < s)
            return false;  // a parent out of breadth-first order
    }
    return child == states;
}

// Every state emits the features that end there and, through its failure state, those that
// end in a suffix of its path.
bool build_emissions(LanguageModel *model, const Layout &layout, const std::vector<uint32_t> &fail)
{
    const uint32_t states = layout.states;
    std::vector<uint32_t> own(states + 1, 0);
    for (uint32_t f = 0; f < layout.features; ++f) {
        uint16_t node = get_le16(layout.feature_nodes + size_t{f} * 2);
        if (node == 0 || node >= states)
            return false;
        ++own[node];
    }
    model->emit_count = allocate<uint32_t>(states);
    model->emit_start = allocate<uint32_t>(states);
    if (!model->emit_count || !model->emit_start)
        return false;
    uint64_t total = 0;
    for (uint32_t s = 0; s < states; ++s) {
        uint64_t count = own[s] + (s ? uint64_t{model->emit_count[fail[s]]} : 0);
        if (count > UINT32_MAX || total + count > UINT32_MAX)
            return false;
        model->emit_count[s] = static_cast<uint32_t>(count);
        model->emit_start[s] = static_cast<uint32_t>(total);
        total += count;
    }
    model->feature_list = allocate<uint32_t>(total);
    if (!model->feature_list)
        return false;
    // The own features of each state first (in feature order), then its failure state's run.
    std::vector<uint32_t> filled(states, 0);
    for (uint32_t f = 0; f < layout.features; ++f) {
        uint16_t node = get_le16(layout.feature_nodes + size_t{f} * 2);
        model->feature_list[model->emit_start[node] + filled[node]++] = f;
    }
    for (uint32_t s = 1; s < states; ++s) {
        const uint32_t inherited = model->emit_count[fail[s]];
        if (inherited)
            memcpy(model->feature_list + model->emit_start[s] + own[s],
                   model->feature_list + model->emit_start[fail[s]], inherited * sizeof(uint32_t));
    }
    return true;
}

}  // namespace

SparseCountSet *count_set_new(uint32_t capacity)
{
    auto *set = static_cast<SparseCountSet *>(calloc(1, sizeof(SparseCountSet)));
    if (!set)
        return nullptr;
    set->capacity = capacity;
    // The sparse array starts out zeroed so that it never holds indeterminate values; after
    // that it is never cleared again.
    set->sparse = static_cast<uint32_t *>(calloc(capacity ? capacity : 1, sizeof(uint32_t)));
    set->dense = allocate<uint32_t>(capacity);
    set->counts = allocate<uint64_t>(capacity);
    if (!set->sparse || !set->dense || !set->counts) {
        count_set_free(set);
        return nullptr;
    }
    return set;
}

void count_set_clear(SparseCountSet *set)
{
    if (set)
        set->members = 0;
}

void count_set_add(SparseCountSet *set, uint32_t key, uint64_t amount)
{
    if (!set || key >= set->capacity)
        return;
    uint32_t slot = set->sparse[key];
    if (slot < set->members && set->dense[slot] == key) {
        set->counts[slot] += amount;
        return;
    }
    slot = set->members++;
    set->sparse[key] = slot;
    set->dense[slot] = key;
    set->counts[slot] = amount;
}

void count_set_free(SparseCountSet *set)
{
    if (!set)
        return;
    free(set->sparse);
    free(set->dense);
    free(set->counts);
    free(set);
}

LanguageModel *lang_model_from_bytes(const unsigned char *bytes, size_t size)
{
    Layout layout;
    if (!read_layout(bytes, size, &layout))
        return nullptr;
    auto *model = static_cast<LanguageModel *>(calloc(1, sizeof(LanguageModel)));
    if (!model)
        return nullptr;
    model->feature_count = layout.features;
    model->language_count = layout.languages;
    model->state_count = layout.states;
    std::vector<uint32_t> fail;
    bool ok = build_automaton(model, layout, &fail) && build_emissions(model, layout, fail);
    if (ok) {
        const size_t languages = layout.languages;
        const size_t weights = size_t{layout.features} * languages;
        model->prior = allocate<double>(languages);
        model->weights = allocate<double>(weights);
        model->scores = allocate<double>(languages);
        model->codes = static_cast<char(*)[4]>(malloc(languages * 4));
        model->states = count_set_new(layout.states);
        model->features = count_set_new(layout.features);
        ok = model->prior && model->weights && model->scores && model->codes && model->states &&
             model->features;
        for (size_t j = 0; ok && j < languages; ++j) {
            memcpy(model->codes[j], layout.codes + j * 4, 4);
            model->codes[j][3] = '\0';
            model->prior[j] = get_f32(layout.prior + j * 4);
        }
        for (size_t i = 0; ok && i < weights; ++i) {
            model->weights[i] = get_f32(layout.weights + i * 4);
            // A weight must leave every score comparable: only a prior may be minus infinity.
            if (!std::isfinite(model->weights[i]))
                ok = false;
        }
        for (size_t j = 0; ok && j < languages; ++j)
            if (std::isnan(model->prior[j]) || model->prior[j] == HUGE_VAL)
                ok = false;
    }
    if (!ok) {
        lang_model_free(model);
        return nullptr;
    }
    return model;
}

LanguageModel *lang_model_new(void)
{
    size_t size = 0;
    const unsigned char *bytes = lang_model_bytes(&size);
    return lang_model_from_bytes(bytes, size);
}

void lang_model_free(LanguageModel *model)
{
    if (!model)
        return;
    free(model->transitions);
    free(model->emit_count);
    free(model->emit_start);
    free(model->feature_list);
    free(model->prior);
    free(model->weights);
    free(model->codes);
    free(model->scores);
    count_set_free(model->states);
    count_set_free(model->features);
    free(model);
}

const char *lang_guess(LanguageModel *model, const void *text, size_t length, double *score)
{
    if (!model)
        return nullptr;
    SparseCountSet *states = model->states;
    SparseCountSet *features = model->features;
    count_set_clear(states);
    count_set_clear(features);
    const auto *p = static_cast<const unsigned char *>(text);
    const uint32_t *transitions = model->transitions;
    uint32_t state = 0;
    for (size_t i = 0; p && i < length; ++i) {
        state = transitions[size_t{state} * 256 + p[i]];
        count_set_add(states, state, 1);
    }
    for (uint32_t slot = 0; slot < states->members; ++slot) {
        const uint32_t s = states->dense[slot];
        const uint64_t c = states->counts[slot];
        const uint32_t *run = model->feature_list + model->emit_start[s];
        for (uint32_t k = 0; k < model->emit_count[s]; ++k)
            count_set_add(features, run[k], c);
    }
    const uint32_t languages = model->language_count;
    double *scores = model->scores;
    for (uint32_t j = 0; j < languages; ++j)
        scores[j] = model->prior[j];
    for (uint32_t slot = 0; slot < features->members; ++slot) {
        const double n = static_cast<double>(features->counts[slot]);
        const double *w = model->weights + size_t{features->dense[slot]} * languages;
        for (uint32_t j = 0; j < languages; ++j)
            scores[j] += n * w[j];
    }
    uint32_t best = 0;
    for (uint32_t j = 1; j < languages; ++j)
        if (scores[j] > scores[best])
            best = j;
    if (score)
        *score = scores[best];
    return model->codes[best];
}
