// probel's language identifier: naive Bayes over byte n-grams that one automaton pass finds.
#pragma once

// A model keeps its counting sets and scores between guesses: one thread at a time per model.

#include <cstddef>
#include <cstdint>

// The shape of the built-in model.
constexpr uint32_t LANG_FEATURES = 7480;
constexpr uint32_t LANG_LANGUAGES = 97;
constexpr uint32_t LANG_STATES = 9118;

// Counts over the keys 0 .. capacity - 1, emptied in constant time: a key is a member when its
// sparse slot lies below the member count and the dense key there is the key itself, so stale
// contents of the arrays never need clearing.
struct SparseCountSet {
    uint32_t capacity;
    uint32_t members;
    uint32_t *sparse;  // key -> slot
    uint32_t *dense;   // slot -> key, in order of first addition
    uint64_t *counts;  // slot -> count
};

SparseCountSet *count_set_new(uint32_t capacity);
void count_set_clear(SparseCountSet *set);
// Keys at or above the capacity are ignored.
void count_set_add(SparseCountSet *set, uint32_t key, uint64_t amount);
void count_set_free(SparseCountSet *set);

struct LanguageModel {
    uint32_t feature_count;
    uint32_t language_count;
    uint32_t state_count;
    uint32_t *transitions;   // state_count × 256: the next state after state s on byte b is s × 256 + b
    uint32_t *emit_count;    // per state: the features it emits
    uint32_t *emit_start;    // per state: where its run starts in feature_list
    uint32_t *feature_list;
    double *prior;           // language_count log priors
    double *weights;         // feature_count × language_count, feature by feature
    char (*codes)[4];        // language_count NUL-terminated codes
    SparseCountSet *states;  // visited states
    SparseCountSet *features;
    double *scores;          // language_count, the last guess's
};

// The built-in model; NULL when memory runs out.
LanguageModel *lang_model_new(void);
// A model from the bytes of a model file (scripts/train_lang_model.py describes the layout);
// NULL when they do not hold one or memory runs out.
LanguageModel *lang_model_from_bytes(const unsigned char *bytes, size_t size);
void lang_model_free(LanguageModel *model);

// The code of the best-scoring language for the text (owned by the model), its score in
// *score when score is not NULL; NULL without a model.
const char *lang_guess(LanguageModel *model, const void *text, size_t length, double *score);

// The bytes of the built-in model file.
const unsigned char *lang_model_bytes(size_t *size);
