#include "foundation/catalog.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/locale.h"
#include "platform/resources.h"

namespace {

// The .mo magic number as it reads in the catalog's own byte order.
constexpr uint32_t mo_magic = 0x950412de;
constexpr uint32_t mo_magic_swapped = 0xde120495;
// A catalog shorter than the header with the system-dependent fields cannot be valid.
constexpr size_t mo_minimum_size = 48;
constexpr uint32_t segments_end = 0xffffffff;

// Keeps the caller's errno: a lookup happens between a failing call and the report of it.
struct ErrnoKeeper {
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

// A catalog's bytes, read in its own byte order with every access checked against its size.
struct CatalogBytes {
    const unsigned char *data;
    size_t size;
    bool big_endian;

    bool word(uint64_t offset, uint32_t &out) const
    {
        if (offset > size || size - offset < 4)
            return false;
        const unsigned char *p = data + offset;
        if (big_endian)
            out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        else
            out = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        return true;
    }
};

// A text of the catalog: its bytes and length; text[length] is always a NUL.
struct CatalogText {
    const char *text;
    size_t length;
};

struct Catalog {
    CatalogBytes bytes{};
    uint32_t nstrings = 0;
    std::vector<CatalogText> originals;     // the static strings, then the system-dependent ones
    std::vector<CatalogText> translations;  // same indexes; a left-out string has a NULL text
    uint32_t hash_size = 0;                 // 0: no usable hash table, keys are searched
    std::vector<uint32_t> hash;             // the hash table, in host order
    std::vector<std::string> expanded;      // storage of the system-dependent strings
    PluralExpression *plural = nullptr;
    unsigned long nplurals = 2;

    ~Catalog() { plural_free(plural); }
};

struct CatalogEntry {
    uint32_t langid = 0;
    bool loaded = false;
    std::unique_ptr<Catalog> catalog;
};

struct Binding {
    const ResourceModule *module = nullptr;
    bool has_codeset = false;
    std::string codeset;
};

struct CachedTranslation {
    unsigned generation;
    const Catalog *catalog;
    CatalogText translation;
};

struct CatalogState {
    std::map<std::string, Binding> bindings;
    std::string default_domain = "messages";
    unsigned generation = 0;
    // Keyed by module and language code: a domain bound to another module must not be served
    // from a catalog that was loaded for a different one.
    std::map<std::pair<const ResourceModule *, std::string>, CatalogEntry> entries;
    // Keyed by msgid, domain and the language list the lookup used, so that a change of LANG
    // or LANGUAGE is seen at once.
    std::unordered_map<std::string, CachedTranslation> cache;
};

// Never destroyed: texts are translated up to the very end of the process, static destructors
// of other modules included.
CatalogState &state()
{
    static CatalogState *instance = new CatalogState;
    return *instance;
}

uint32_t pjw_hash(const char *text)
{
    uint32_t h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        h = (h << 4) + *p;
        uint32_t top = h & 0xf0000000u;
        if (top != 0) {
            h ^= top >> 24;
            h ^= top;
        }
    }
    return h;
}

// A static string table entry (length, offset) that names a NUL-terminated text inside the
// catalog.
bool read_text(const CatalogBytes &bytes, uint64_t entry, CatalogText &out)
{
    uint32_t length = 0, offset = 0;
    if (!bytes.word(entry, length) || !bytes.word(entry + 4, offset))
        return false;
    if (uint64_t(offset) + length >= bytes.size || bytes.data[uint64_t(offset) + length] != 0)
        return false;
    out.text = reinterpret_cast<const char *>(bytes.data + offset);
    out.length = length;
    return true;
}

// A system-dependent segment of this platform's printf; "" for the size-less flag; NULL for a
// segment this platform does not know.
const char *expand_segment(const std::string &name)
{
#define LUMORA_PRI_ROW(letter, width) {"PRI" #letter #width, PRI##letter##width}
#define LUMORA_PRI_LETTER(letter)                                                              \
    LUMORA_PRI_ROW(letter, 8), LUMORA_PRI_ROW(letter, 16), LUMORA_PRI_ROW(letter, 32),         \
        LUMORA_PRI_ROW(letter, 64), LUMORA_PRI_ROW(letter, LEAST8),                            \
        LUMORA_PRI_ROW(letter, LEAST16), LUMORA_PRI_ROW(letter, LEAST32),                      \
        LUMORA_PRI_ROW(letter, LEAST64), LUMORA_PRI_ROW(letter, FAST8),                        \
        LUMORA_PRI_ROW(letter, FAST16), LUMORA_PRI_ROW(letter, FAST32),                        \
        LUMORA_PRI_ROW(letter, FAST64), LUMORA_PRI_ROW(letter, MAX), LUMORA_PRI_ROW(letter, PTR)
    static const struct {
        const char *name;
        const char *value;
    } segments[] = {
        LUMORA_PRI_LETTER(d), LUMORA_PRI_LETTER(i), LUMORA_PRI_LETTER(o),
        LUMORA_PRI_LETTER(u), LUMORA_PRI_LETTER(x), LUMORA_PRI_LETTER(X),
    };
#undef LUMORA_PRI_LETTER
#undef LUMORA_PRI_ROW
    if (name == "I")
        return "";
    for (const auto &segment : segments)
        if (name == segment.name)
            return segment.value;
    return nullptr;
}

// Builds one system-dependent string from its descriptor at `descriptor`. Returns false when
// the descriptor does not fit the catalog; `known` is cleared when it uses a segment this
// platform cannot expand. `budget` bounds the bytes and pairs all strings may take together.
bool build_sysdep_string(const CatalogBytes &bytes, uint64_t descriptor,
                         const std::vector<const char *> &segment_values, std::string &out,
                         bool &known, uint64_t &budget)
{
    uint32_t offset = 0;
    if (!bytes.word(descriptor, offset))
        return false;
    uint64_t cursor = offset;
    known = true;
    out.clear();
    // Each pair is a static piece and then a segment; a segment reference of ~0 ends the list.
    for (uint64_t pair = descriptor + 4;; pair += 8) {
        uint32_t piece = 0, reference = 0;
        if (!bytes.word(pair, piece) || !bytes.word(pair + 4, reference) || budget == 0)
            return false;
        budget--;  // every pair costs, so that empty pieces cannot make the work unbounded
        if (cursor > bytes.size || bytes.size - cursor < piece || piece > budget)
            return false;
        out.append(reinterpret_cast<const char *>(bytes.data + cursor), piece);
        budget -= piece;
        cursor += piece;
        if (reference == segments_end)
            break;
        if (reference >= segment_values.size())
            return false;
        const char *value = segment_values[reference];
        if (!value) {
            known = false;
            continue;
        }
        size_t length = strlen(value);
        if (length > budget)
            return false;
        out.append(value);
        budget -= length;
    }
    // The last static piece carries the terminating NUL, which std::string keeps for us.
    if (!out.empty() && out.back() == '\0')
        out.pop_back();
    return true;
}

uint32_t hash_step(uint32_t h, uint32_t size) { return 1 + h % (size - 2); }

// Reads the system-dependent strings of a revision 1 catalog and enters them into the hash table.
bool load_sysdep_strings(Catalog &catalog)
{
    const CatalogBytes &bytes = catalog.bytes;
    uint32_t segment_count = 0, segment_table = 0, string_count = 0, original_table = 0,
             translation_table = 0;
    if (!bytes.word(28, segment_count) || !bytes.word(32, segment_table) ||
        !bytes.word(36, string_count) || !bytes.word(40, original_table) ||
        !bytes.word(44, translation_table))
        return false;
    if (uint64_t(segment_count) * 8 > bytes.size || uint64_t(string_count) * 4 > bytes.size)
        return false;

    // Real catalogs need about twice their size for the expanded strings and a few bytes for
    // each segment name; more means names or pieces that overlap on purpose. The names are paid
    // from it too: each may span the whole catalog, and there may be size / 8 of them.
    uint64_t budget = 4 * uint64_t(bytes.size) + 4096;
    std::vector<const char *> values;
    values.reserve(segment_count);
    for (uint32_t i = 0; i < segment_count; i++) {
        uint32_t length = 0, offset = 0;
        if (!bytes.word(uint64_t(segment_table) + 8 * uint64_t(i), length) ||
            !bytes.word(uint64_t(segment_table) + 8 * uint64_t(i) + 4, offset))
            return false;
        if (uint64_t(offset) + length > bytes.size || length > budget)
            return false;
        budget -= length;
        std::string name(reinterpret_cast<const char *>(bytes.data + offset), length);
        while (!name.empty() && name.back() == '\0')
            name.pop_back();
        values.push_back(expand_segment(name));
    }

    catalog.expanded.reserve(2 * size_t(string_count));
    std::vector<bool> usable(string_count, false);
    for (uint32_t i = 0; i < string_count; i++) {
        uint32_t original = 0, translation = 0;
        if (!bytes.word(uint64_t(original_table) + 4 * uint64_t(i), original) ||
            !bytes.word(uint64_t(translation_table) + 4 * uint64_t(i), translation))
            return false;
        std::string key, text;
        bool key_known = false, text_known = false;
        if (!build_sysdep_string(bytes, original, values, key, key_known, budget) ||
            !build_sysdep_string(bytes, translation, values, text, text_known, budget))
            return false;
        catalog.expanded.push_back(std::move(key));
        catalog.expanded.push_back(std::move(text));
        usable[i] = key_known && text_known;
    }
    // The vector is complete: from here on its strings never move.
    for (uint32_t i = 0; i < string_count; i++) {
        const std::string &key = catalog.expanded[2 * size_t(i)];
        const std::string &text = catalog.expanded[2 * size_t(i) + 1];
        if (usable[i]) {
            catalog.originals.push_back({key.c_str(), key.size()});
            catalog.translations.push_back({text.c_str(), text.size()});
        } else {
            catalog.originals.push_back({nullptr, 0});
            catalog.translations.push_back({nullptr, 0});
        }
    }

    for (uint32_t i = 0; i < string_count; i++) {
        if (!usable[i])
            continue;
        uint32_t h = pjw_hash(catalog.originals[catalog.nstrings + i].text);
        uint32_t size = catalog.hash_size;
        uint32_t slot = h % size, step = hash_step(h, size);
        // A full table has no room: the string stays out rather than the loop going on forever.
        for (uint32_t probe = 0; probe < size; probe++) {
            if (catalog.hash[slot] == 0) {
                catalog.hash[slot] = catalog.nstrings + i + 1;
                break;
            }
            slot = slot >= size - step ? slot - (size - step) : slot + step;
        }
    }
    return true;
}

// The translation of msgid in the catalog, with its length; NULL text when there is none.
CatalogText catalog_lookup(const Catalog &catalog, const char *msgid)
{
    size_t length = strlen(msgid);
    if (catalog.hash_size > 2) {
        uint32_t h = pjw_hash(msgid);
        uint32_t size = catalog.hash_size;
        uint32_t slot = h % size, step = hash_step(h, size);
        for (uint32_t probe = 0; probe < size; probe++) {
            uint32_t value = catalog.hash[slot];
            if (value == 0)
                break;
            size_t index = value - 1;
            if (index < catalog.originals.size()) {
                const CatalogText &key = catalog.originals[index];
                if (key.text && key.length >= length && strcmp(msgid, key.text) == 0)
                    return catalog.translations[index];
            }
            slot = slot >= size - step ? slot - (size - step) : slot + step;
        }
        return {nullptr, 0};
    }
    size_t low = 0, high = catalog.nstrings;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int order = strcmp(msgid, catalog.originals[middle].text);
        if (order == 0)
            return catalog.translations[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return {nullptr, 0};
}

// Reads a .mo catalog; NULL when its bytes do not form a valid catalog.
std::unique_ptr<Catalog> catalog_parse(const unsigned char *data, size_t size)
{
    if (!data || size < mo_minimum_size)
        return nullptr;
    auto catalog = std::make_unique<Catalog>();
    CatalogBytes &bytes = catalog->bytes;
    bytes = {data, size, false};
    uint32_t magic = 0;
    bytes.word(0, magic);
    if (magic == mo_magic_swapped)
        bytes.big_endian = true;
    else if (magic != mo_magic)
        return nullptr;

    uint32_t revision = 0, count = 0, original_table = 0, translation_table = 0, hash_size = 0,
             hash_table = 0;
    bytes.word(4, revision);
    bytes.word(8, count);
    bytes.word(12, original_table);
    bytes.word(16, translation_table);
    bytes.word(20, hash_size);
    bytes.word(24, hash_table);
    if (revision >> 16 > 1)
        return nullptr;
    bool has_sysdep = (revision & 0xffff) != 0;
    if (uint64_t(count) * 8 > size)
        return nullptr;

    catalog->nstrings = count;
    catalog->originals.resize(count);
    catalog->translations.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        if (!read_text(bytes, uint64_t(original_table) + 8 * uint64_t(i), catalog->originals[i]) ||
            !read_text(bytes, uint64_t(translation_table) + 8 * uint64_t(i),
                       catalog->translations[i]))
            return nullptr;
    }

    if (hash_size > 2) {
        if (uint64_t(hash_size) * 4 > size)
            return nullptr;
        catalog->hash_size = hash_size;
        catalog->hash.resize(hash_size);
        for (uint32_t i = 0; i < hash_size; i++)
            if (!bytes.word(uint64_t(hash_table) + 4 * uint64_t(i), catalog->hash[i]))
                return nullptr;
    }
    if (has_sysdep) {
        // Without a hash table the expanded strings could not be found.
        if (catalog->hash_size == 0 || !load_sysdep_strings(*catalog))
            return nullptr;
    }

    CatalogText header = catalog_lookup(*catalog, "");
    extract_plural(header.text, &catalog->plural, &catalog->nplurals);
    return catalog;
}

const ResourceEntry *find_catalog_resource(const ResourceModule *module, uint32_t langid)
{
    auto find = [module](uint32_t language) {
        return resource_find(module, RESOURCE_TYPE_CATALOG, RESOURCE_NAME_CATALOG, language);
    };
    const ResourceEntry *found = find(langid);
    if (!found && (langid >> 10) != 1)
        found = find((langid & 0x3ff) | 0x400);
    if (!found && langid >= 0x400)
        found = find(langid & 0x3ff);
    if (!found && langid != 0)
        found = find(0);
    return found;
}

const Catalog *catalog_for_locale(const ResourceModule *module, const char *normalized)
{
    // de_DE, de_AT.UTF-8 and de share the entry of their language code.
    size_t code_length = strcspn(normalized, "_.@");
    std::string code(normalized, code_length);
    CatalogEntry &entry = state().entries[{module, code}];
    if (!entry.loaded) {
        entry.loaded = true;
        entry.langid = locale_name_to_langid(code.c_str());
        const ResourceEntry *resource = find_catalog_resource(module, entry.langid);
        if (resource)
            entry.catalog = catalog_parse(resource->bytes, resource->size);
    }
    return entry.catalog.get();
}

// The language list of a lookup: the messages locale, replaced by LANGUAGE unless it is "C".
std::string language_list(void)
{
    const char *name = locale_name_for_category("LC_MESSAGES");
    std::string list = name ? name : "C";
    if (list != "C") {
        const char *language = getenv("LANGUAGE");
        if (language && *language)
            list = language;
    }
    return list;
}

const ResourceModule *domain_module(const char *domain)
{
    auto found = state().bindings.find(domain);
    if (found != state().bindings.end() && found->second.module)
        return found->second.module;
    return program_resources();
}

// The cached or looked-up translation of msgid; NULL text when no catalog translates it.
CatalogText find_translation(const char *domain, const char *msgid, const Catalog **catalog_out)
{
    CatalogState &st = state();
    if (!domain)
        domain = st.default_domain.c_str();
    std::string languages = language_list();
    std::string key = msgid;
    key += '\0';
    key += domain;
    key += '\0';
    key += languages;

    auto cached = st.cache.find(key);
    if (cached != st.cache.end() && cached->second.generation == st.generation) {
        *catalog_out = cached->second.catalog;
        return cached->second.translation;
    }

    const ResourceModule *module = domain_module(domain);
    size_t start = 0;
    // The end of the list counts as "C": the loop stops there untranslated.
    while (start <= languages.size()) {
        size_t end = languages.find(':', start);
        if (end == std::string::npos)
            end = languages.size();
        std::string name = languages.substr(start, end - start);
        start = end + 1;
        if (name.empty()) {
            if (end == languages.size())
                break;
            continue;
        }
        if (name == "C" || name == "POSIX")
            break;
        const char *normalized = normalize_locale_name(name.c_str());
        const Catalog *catalog = catalog_for_locale(module, normalized);
        if (!catalog)
            continue;
        CatalogText translation = catalog_lookup(*catalog, msgid);
        if (!translation.text)
            continue;
        st.cache[key] = {st.generation, catalog, translation};
        *catalog_out = catalog;
        return translation;
    }
    return {nullptr, 0};
}

// The index-th of the NUL-separated forms of a translation, or its first form when it has fewer.
const char *plural_form(const Catalog *catalog, CatalogText translation, unsigned long n)
{
    unsigned long index = plural_eval(catalog->plural, n);
    if (index >= catalog->nplurals)
        index = 0;
    const char *form = translation.text;
    const char *end = translation.text + translation.length;
    for (unsigned long i = 0; i < index; i++) {
        const char *nul = static_cast<const char *>(memchr(form, '\0', size_t(end - form)));
        if (!nul)
            return translation.text;
        form = nul + 1;
    }
    return form;
}

}  // namespace

const char *domain_translate(const char *domain, const char *msgid)
{
    if (!msgid)
        return nullptr;
    ErrnoKeeper keep;
    const Catalog *catalog = nullptr;
    CatalogText translation = find_translation(domain, msgid, &catalog);
    return translation.text ? translation.text : msgid;
}

const char *domain_translate_plural(const char *domain, const char *msgid,
                                    const char *msgid_plural, unsigned long n)
{
    const char *untranslated = n == 1 ? msgid : msgid_plural;
    if (!msgid)
        return untranslated;
    ErrnoKeeper keep;
    const Catalog *catalog = nullptr;
    CatalogText translation = find_translation(domain, msgid, &catalog);
    if (!translation.text)
        return untranslated;
    return plural_form(catalog, translation, n);
}

const char *msg_translate(const char *domain, const char *msgid)
{
    const char *result = domain_translate(domain, msgid);
    if (result == msgid && msgid) {
        const char *context_end = strchr(msgid, '\x04');
        if (context_end)
            return domain_translate(domain, context_end + 1);
    }
    return result;
}

const char *msg_translate_plural(const char *domain, const char *msgid, const char *msgid_plural,
                                 unsigned long n)
{
    const char *result = domain_translate_plural(domain, msgid, msgid_plural, n);
    if (msgid && (result == msgid || result == msgid_plural)) {
        const char *context_end = strchr(msgid, '\x04');
        if (context_end)
            return domain_translate_plural(domain, context_end + 1, msgid_plural, n);
    }
    return result;
}

const ResourceModule *bind_domain_module(const char *domain, const ResourceModule *module)
{
    if (!domain || !*domain)
        return nullptr;
    CatalogState &st = state();
    auto found = st.bindings.find(domain);
    if (found == st.bindings.end()) {
        found = st.bindings.emplace(domain, Binding{}).first;
        found->second.module = module ? module : program_resources();
        st.generation++;
    } else if (module && module != found->second.module) {
        found->second.module = module;
        st.generation++;
    }
    return found->second.module;
}

const char *set_text_domain(const char *domain)
{
    CatalogState &st = state();
    if (!domain)
        return st.default_domain.c_str();
    st.default_domain = *domain ? domain : "messages";
    st.generation++;
    return st.default_domain.c_str();
}

const char *bind_domain_codeset(const char *domain, const char *codeset)
{
    if (!domain || !*domain)
        return nullptr;
    CatalogState &st = state();
    auto found = st.bindings.find(domain);
    if (!codeset)
        return found == st.bindings.end() || !found->second.has_codeset
                   ? nullptr
                   : found->second.codeset.c_str();
    if (found == st.bindings.end()) {
        found = st.bindings.emplace(domain, Binding{}).first;
        found->second.module = program_resources();
    }
    found->second.has_codeset = true;
    found->second.codeset = codeset;
    st.generation++;
    return found->second.codeset.c_str();
}

void catalog_free_bindings(void)
{
    CatalogState &st = state();
    st.bindings.clear();
    st.generation++;
}

void catalog_free_catalogs(void)
{
    CatalogState &st = state();
    st.cache.clear();
    st.entries.clear();
    st.generation++;
}
