// probel's language identifier: the built-in model's shape, the automaton against a plain count
// of the same n-grams, the counting sets, and guesses on everyday sentences.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/probel/langid.h"

namespace {

// Checks the language guesser from its stored bytes up to whole sentences. One test reads the
// features out of the model's trie, counts them in a text by plain search and compares the
// resulting scores with those lang_guess leaves in the model. Others pin the model's dimensions,
// the effect of the priors, independence between calls and the refusal of damaged bytes. A model
// keeps its working scores inside itself, so they have to be read before the next guess on the
// same model. The last test covers the sparse counting set on its own.
const char *const LANGUAGE_ORDER[] = {
    "af", "am", "an", "ar", "as", "az", "be", "bg", "bn", "br", "bs", "ca", "cs", "cy", "da", "de", "dz",
    "el", "en", "eo", "es", "et", "eu", "fa", "fi", "fo", "fr", "ga", "gl", "gu", "he", "hi", "hr", "ht",
    "hu", "hy", "id", "is", "it", "ja", "jv", "ka", "kk", "km", "kn", "ko", "ku", "ky", "la", "lb", "lo",
    "lt", "lv", "mg", "mk", "ml", "mn", "mr", "ms", "mt", "nb", "ne", "nl", "nn", "no", "oc", "or", "pa",
    "pl", "ps", "pt", "qu", "ro", "ru", "rw", "se", "si", "sk", "sl", "sq", "sr", "sv", "sw", "ta", "te",
    "th", "tl", "tr", "ug", "uk", "ur", "vi", "vo", "wa", "xh", "zh", "zu",
};

// Lets unique_ptr release a model through lang_model_free, so a failed ASSERT that leaves a test
// early still frees it.
struct ModelFree {
    void operator()(LanguageModel *model) const { lang_model_free(model); }
};
using ModelPtr = std::unique_ptr<LanguageModel, ModelFree>;

// The features of the model file, as byte strings, read the plain way from its trie.
std::vector<std::string> feature_strings()
{
    // The layout read here is a 20-byte head, 8 bytes for each language, a two-byte parent for
    // each state but the root, one edge byte for each of those states, then a two-byte state
    // number for each feature. With 97 languages and 9118 states, the parents start at 20 + 776 =
    // 796, the edge bytes at 796 + 18234 = 19030 and the feature nodes at 19030 + 9117 = 28147.
    size_t size = 0;
    const unsigned char *bytes = lang_model_bytes(&size);
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    auto le16 = [&](size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
    const uint32_t features = le32(8), languages = le32(12), states = le32(16);
    size_t parents = 20 + size_t{languages} * 8;
    size_t edge_bytes = parents + (states - 1) * size_t{2};
    size_t nodes = edge_bytes + (states - 1);
    std::vector<std::string> path(states);
    // State 0 is the root with an empty path and no record, so state k is found at index k - 1.
    // One pass is enough because a parent comes before its children: its path is already built
    // when a child appends its own byte.
    for (uint32_t k = 1; k < states; ++k)
        path[k] = path[le16(parents + (k - 1) * 2)] + static_cast<char>(bytes[edge_bytes + k - 1]);
    std::vector<std::string> out;
    for (uint32_t f = 0; f < features; ++f)
        out.push_back(path[le16(nodes + f * 2)]);
    return out;
}

// The score of every language for text, counting each feature at every place it occurs.
std::vector<double> plain_scores(const LanguageModel *model, const std::vector<std::string> &features,
                                 const std::string &text)
{
    // A score starts at the language's prior; each occurrence of a feature then adds that
    // feature's weight for the language.
    std::vector<double> scores(model->prior, model->prior + model->language_count);
    for (size_t f = 0; f < features.size(); ++f) {
        uint64_t n = 0;
        // The search resumes one byte further on, not after the match, so overlapping occurrences
        // count: "aa" is found five times in "aaaaaa".
        for (size_t at = text.find(features[f]); at != std::string::npos; at = text.find(features[f], at + 1))
            ++n;
        // The weights lie in one row for each feature, with one column for each language in the
        // order of codes.
        for (uint32_t j = 0; j < model->language_count; ++j)
            scores[j] += static_cast<double>(n) * model->weights[f * model->language_count + j];
    }
    return scores;
}

TEST(LangModel, HasTheShapeAndTheLanguagesInTheirOrder)
{
    ModelPtr model(lang_model_new());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->feature_count, LANG_FEATURES);
    EXPECT_EQ(model->feature_count, 7480u);
    EXPECT_EQ(model->language_count, 97u);
    EXPECT_EQ(model->state_count, 9118u);
    // Has to hold before the loop, which indexes LANGUAGE_ORDER by the model's own count.
    ASSERT_EQ(std::size(LANGUAGE_ORDER), size_t{model->language_count});
    for (uint32_t j = 0; j < model->language_count; ++j)
        EXPECT_STREQ(model->codes[j], LANGUAGE_ORDER[j]) << j;
}

TEST(LangModel, VolapukNeverAnswers)
{
    ModelPtr model(lang_model_new());
    ASSERT_TRUE(model);
    // The search has no end check and relies on "vo" being among the codes, as LANGUAGE_ORDER
    // requires.
    uint32_t vo = 0;
    while (strcmp(model->codes[vo], "vo") != 0)
        ++vo;
    // Adding finite weights to minus infinity leaves minus infinity, so no text can lift this
    // language above one with a finite score.
    EXPECT_TRUE(std::isinf(model->prior[vo]) && model->prior[vo] < 0);
    // Not even for a text of its own: the prior outweighs everything.
    const std::string text = "Valik menef labons gitäti e digäti lik. Ledunoms mens valik.";
    EXPECT_STRNE(lang_guess(model.get(), text.data(), text.size(), nullptr), "vo");
}

TEST(LangModel, AnEmptyTextGetsTheHighestPrior)
{
    ModelPtr model(lang_model_new());
    ASSERT_TRUE(model);
    // The strict comparison keeps the earliest language if several share the highest prior.
    uint32_t best = 0;
    for (uint32_t j = 1; j < model->language_count; ++j)
        if (model->prior[j] > model->prior[best])
            best = j;
    double score = 0;
    EXPECT_STREQ(lang_guess(model.get(), "", 0, &score), model->codes[best]);
    // Exact equality is right here: with no features found, nothing is added to the prior and
    // nothing is rounded.
    EXPECT_EQ(score, model->prior[best]);
    // A null text is accepted with length 0, and so is a null place for the score.
    EXPECT_STREQ(lang_guess(model.get(), nullptr, 0, nullptr), model->codes[best]);
}

// The automaton finds exactly the occurrences a plain search finds, overlapping ones and those
// that end inside longer ones included, so the scores agree with a count done the slow way.
TEST(LangModel, AutomatonCountsWhatAPlainSearchCounts)
{
    // The array holds a NUL inside, so the string is built from sizeof less one; building it from
    // the pointer alone would stop after two bytes.
    static const char MIXED[] = "\xff\xfe\x00\x01 mixed \xc3\xa9t\xc3\xa9 \xe0\xa4\x85";
    ModelPtr model(lang_model_new());
    ASSERT_TRUE(model);
    const std::vector<std::string> features = feature_strings();
    ASSERT_EQ(features.size(), size_t{LANG_FEATURES});
    // The texts cover overlapping repeats, two-byte and three-byte UTF-8 characters, and bytes
    // that are not valid UTF-8.
    const std::string texts[] = {
        "the these there, thesis; ananas banana -- aaaaaa",
        "Всички хора се раждат свободни и равни по достойнство и права.",
        "人人生而自由，在尊严和权利上一律平等。すべての人間は、生まれながらにして自由",
        std::string(MIXED, sizeof MIXED - 1),
    };
    for (const std::string &text : texts) {
        // The answer is ignored; the call is made for the scores it leaves in the model.
        lang_guess(model.get(), text.data(), text.size(), nullptr);
        const std::vector<double> expected = plain_scores(model.get(), features, text);
        for (uint32_t j = 0; j < model->language_count; ++j) {
            // Infinite scores need an exact comparison, because the difference of two equal
            // infinities is NaN and would fail EXPECT_NEAR. For finite ones the tolerance grows
            // with the size, as sums made in another order round differently: a score of -500 may
            // be off by 0.000501.
            if (std::isinf(expected[j]))
                EXPECT_EQ(model->scores[j], expected[j]);
            else
                EXPECT_NEAR(model->scores[j], expected[j], 1e-6 * (1 + std::fabs(expected[j]))) << j;
        }
    }
}

TEST(LangModel, AGuessDoesNotDependOnTheOneBefore)
{
    ModelPtr model(lang_model_new());
    ASSERT_TRUE(model);
    const std::string first = "Das ist ein kleiner Satz, der nichts weiter will.";
    const std::string other = "Ceci est une autre phrase, tout à fait différente.";
    double before = 0, after = 0;
    // The code is copied into a string so that it can be compared after two more guesses.
    const std::string code = lang_guess(model.get(), first.data(), first.size(), &before);
    lang_guess(model.get(), other.data(), other.size(), nullptr);
    EXPECT_EQ(lang_guess(model.get(), first.data(), first.size(), &after), code);
    // The same text must repeat the same additions, so even the last bit agrees; counts left over
    // from the other sentence would show here.
    EXPECT_EQ(after, before);
}

// Sentences of everyday life, far from the texts the model learnt from.
TEST(LangModel, NamesTheLanguageOfEverydaySentences)
{
    ModelPtr model(lang_model_new());
    ASSERT_TRUE(model);
    // Samples of about the length the benchmark measures (200 characters).
    const std::map<std::string, std::string> cases = {
        {"en", "Please close the window before you leave the office, and switch off the lights. The "
               "last one to go home also locks the door and takes the key to the porter downstairs."},
        {"de", "Bitte schließen Sie das Fenster, bevor Sie das Büro verlassen, und machen Sie das Licht "
               "aus. Wer zuletzt geht, schließt auch die Tür ab und bringt den Schlüssel zum Pförtner."},
        {"fr", "Veuillez fermer la fenêtre avant de quitter le bureau et éteindre la lumière. Le "
               "dernier qui part ferme aussi la porte à clé et rapporte la clé au gardien en bas."},
        {"es", "Por favor, cierra la ventana antes de salir de la oficina y apaga las luces. El último "
               "que se vaya también cierra la puerta con llave y lleva la llave al portero de abajo."},
        {"it", "Per favore chiudi la finestra prima di uscire dall'ufficio e spegni la luce. L'ultimo "
               "che se ne va chiude anche la porta a chiave e porta la chiave al portiere di sotto."},
        {"nl", "Sluit alstublieft het raam voordat je het kantoor verlaat en doe het licht uit. Wie "
               "als laatste vertrekt, doet ook de deur op slot en brengt de sleutel naar de portier."},
        {"pl", "Proszę zamknąć okno przed wyjściem z biura i wyłączyć światło. Kto wychodzi ostatni, "
               "zamyka również drzwi na klucz i zanosi klucz do portiera na dole."},
        {"ru", "Пожалуйста, закройте окно, когда будете уходить из офиса, и не забудьте выключить "
               "свет. Последний, кто уходит, запирает дверь и отдаёт ключ охраннику."},
        {"uk", "Будь ласка, зачиніть вікно перед тим, як піти з офісу, і вимкніть світло. Хто йде "
               "останнім, також замикає двері й відносить ключ вахтерові внизу."},
        {"el", "Παρακαλώ κλείστε το παράθυρο πριν φύγετε από το γραφείο και σβήστε τα φώτα. Όποιος "
               "φεύγει τελευταίος κλειδώνει επίσης την πόρτα και πηγαίνει το κλειδί στον θυρωρό."},
        {"ja", "オフィスを出る前に窓を閉めて、電気を消してください。最後に帰る人はドアに鍵をかけて、"
               "鍵を一階の守衛さんに届けてください。"},
        {"hy", "Խնդրում եմ փակել պատուհանը գրասենյակից դուրս գալուց առաջ և անջատել լույսը։ Վերջինը "
               "գնացողը նաև կողպում է դուռը և բանալին տանում ներքևի դռնապանին։"},
        {"ar", "من فضلك أغلق النافذة قبل مغادرة المكتب وأطفئ الأنوار. آخر من يغادر يغلق الباب أيضا "
               "بالمفتاح ويأخذ المفتاح إلى البواب في الأسفل."},
        {"hi", "कृपया कार्यालय छोड़ने से पहले खिड़की बंद करें और बत्ती बुझा दें। जो सबसे आखिर में जाए वह "
               "दरवाज़े पर ताला भी लगाए और चाबी नीचे चौकीदार को दे दे।"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_STREQ(lang_guess(model.get(), text.data(), text.size(), nullptr), code.c_str()) << text;
}

TEST(LangModel, RefusesBytesThatHoldNoModel)
{
    size_t size = 0;
    const unsigned char *bytes = lang_model_bytes(&size);
    const std::string whole(reinterpret_cast<const char *>(bytes), size);
    // In turn: no bytes, a bare tag, one byte missing, one byte too many, and a wrong tag before
    // otherwise intact contents.
    std::vector<std::string> damaged = {
        "",
        "LMDL",
        whole.substr(0, size - 1),
        whole + "x",
        "XMDL" + whole.substr(4),
    };
    // A node whose parent comes after it; an edge byte out of order among its siblings.
    std::string late_parent = whole;
    const size_t parents = 20 + 97 * 8;
    // This is the low byte of state 1's parent, stored little-endian, so the parent becomes at
    // least 16 and lies after its child.
    late_parent[parents] = '\x10';
    damaged.push_back(late_parent);
    std::string same_byte = whole;
    const size_t edge_bytes = parents + (9118 - 1) * 2;
    // States 1 and 2 now carry the same edge byte.
    same_byte[edge_bytes + 1] = same_byte[edge_bytes];
    damaged.push_back(same_byte);
    for (const std::string &bytes_of : damaged) {
        LanguageModel *model = lang_model_from_bytes(reinterpret_cast<const unsigned char *>(bytes_of.data()),
                                                     bytes_of.size());
        EXPECT_EQ(model, nullptr) << bytes_of.size();
        // On the expected path this passes a null pointer, which lang_model_free has to accept.
        lang_model_free(model);
    }
}

TEST(CountSet, CountsInOrderOfFirstAdditionAndEmptiesAtOnce)
{
    // Room for the keys 0 to 7, which makes 8 the first key outside.
    SparseCountSet *set = count_set_new(8);
    ASSERT_NE(set, nullptr);
    count_set_add(set, 5, 2);
    count_set_add(set, 1, 1);
    count_set_add(set, 5, 3);
    count_set_add(set, 8, 1);  // beyond the keys: ignored
    // Two members, not three: the second addition of 5 raises its count from 2 to 5 and keeps its
    // place ahead of 1.
    ASSERT_EQ(set->members, 2u);
    EXPECT_EQ(set->dense[0], 5u);
    EXPECT_EQ(set->counts[0], 5u);
    EXPECT_EQ(set->dense[1], 1u);
    EXPECT_EQ(set->counts[1], 1u);
    // After emptying, the stale slots of 5 and 1 must not count as members.
    count_set_clear(set);
    EXPECT_EQ(set->members, 0u);
    // The keys return in the opposite order, so that the old slots mislead. Key 5 was in slot 0,
    // which is in use again once 1 has been added, but now holds 1. Comparing the slot with the
    // member count is therefore not enough; the key stored there has to match too.
    count_set_add(set, 1, 7);
    count_set_add(set, 5, 1);
    ASSERT_EQ(set->members, 2u);
    EXPECT_EQ(set->dense[0], 1u);
    EXPECT_EQ(set->counts[0], 7u);
    EXPECT_EQ(set->dense[1], 5u);
    EXPECT_EQ(set->counts[1], 1u);
    count_set_free(set);
}

}  // namespace
