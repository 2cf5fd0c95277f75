/*
 * Translates between Windows language ids, POSIX locale names and English Windows locale names,
 * and reads and evaluates the plural rule of a message catalogue header. The locale half rests on
 * three constant tables: a request takes its name from the environment or, failing that, from the
 * thread's locale, and the language table turns names into ids and back. The plural half is
 * separate: extract_plural parses a header into a tree the caller owns, plural_eval walks that
 * tree for a number, and plural_free releases it. Shared state is limited to the thread-locale
 * hook and the last result remembered by normalize_locale_name.
 */
#include "foundation/locale.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/thread_locale.h"

namespace {

// The table is searched by exact id, by name prefix and, through the language code before the
// underscore, by English name. Several ids may share a name; a lookup by name then gives the first
// of them, so "az_AZ" gives 0x042C and not 0x082C.
struct LanguageRow {
    uint16_t langid;
    const char *name;
};

// Windows language ids and their POSIX names. Each language's group lists its country-specific
// ids first, then its script-neutral ids, then its primary-language id with the bare code, so
// that a prefix match meets the most specific row first. A group whose code is a prefix of
// another language's code (ar of arn, ha of haw) comes after that language: the first row whose
// name is a prefix of the name looked up wins.
const LanguageRow language_table[] = {
    {0x0436, "af_ZA"}, {0x0036, "af"},
    {0x041C, "sq_AL"}, {0x001C, "sq"},
    {0x0484, "gsw_FR"}, {0x0084, "gsw"},
    {0x045E, "am_ET"}, {0x005E, "am"},
    {0x047A, "arn_CL"}, {0x007A, "arn"},
    {0x0401, "ar_SA"}, {0x0801, "ar_IQ"}, {0x0C01, "ar_EG"}, {0x1001, "ar_LY"},
    {0x1401, "ar_DZ"}, {0x1801, "ar_MA"}, {0x1C01, "ar_TN"}, {0x2001, "ar_OM"},
    {0x2401, "ar_YE"}, {0x2801, "ar_SY"}, {0x2C01, "ar_JO"}, {0x3001, "ar_LB"},
    {0x3401, "ar_KW"}, {0x3801, "ar_AE"}, {0x3C01, "ar_BH"}, {0x4001, "ar_QA"},
    {0x0001, "ar"},
    {0x042B, "hy_AM"}, {0x002B, "hy"},
    {0x044D, "as_IN"}, {0x004D, "as"},
    {0x042C, "az_AZ"}, {0x082C, "az_AZ"}, {0x742C, "az"}, {0x782C, "az"}, {0x002C, "az"},
    {0x0445, "bn_IN"}, {0x0845, "bn_BD"}, {0x0045, "bn"},
    {0x046D, "ba_RU"}, {0x006D, "ba"},
    {0x042D, "eu_ES"}, {0x002D, "eu"},
    {0x0423, "be_BY"}, {0x0023, "be"},
    {0x141A, "bs_BA"}, {0x201A, "bs_BA"}, {0x641A, "bs"}, {0x681A, "bs"}, {0x781A, "bs"},
    {0x047E, "br_FR"}, {0x007E, "br"},
    {0x0402, "bg_BG"}, {0x0002, "bg"},
    {0x0455, "my_MM"}, {0x0055, "my"},
    {0x0403, "ca_ES"}, {0x0803, "ca_ES"}, {0x0003, "ca"},
    {0x0492, "ku_IQ"}, {0x7C92, "ku"}, {0x0092, "ku"},
    {0x045C, "chr_US"}, {0x7C5C, "chr"}, {0x005C, "chr"},
    {0x0404, "zh_TW"}, {0x0804, "zh_CN"}, {0x0C04, "zh_HK"}, {0x1004, "zh_SG"},
    {0x1404, "zh_MO"}, {0x7804, "zh"}, {0x7C04, "zh"}, {0x0004, "zh"},
    {0x0483, "co_FR"}, {0x0083, "co"},
    {0x041A, "hr_HR"}, {0x101A, "hr_BA"}, {0x001A, "hr"},
    {0x0405, "cs_CZ"}, {0x0005, "cs"},
    {0x0406, "da_DK"}, {0x0006, "da"},
    {0x048C, "prs_AF"}, {0x008C, "prs"},
    {0x0465, "dv_MV"}, {0x0065, "dv"},
    {0x0413, "nl_NL"}, {0x0813, "nl_BE"}, {0x0013, "nl"},
    {0x0C51, "dz_BT"},
    {0x0466, "bin_NG"}, {0x0066, "bin"},
    {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0C09, "en_AU"}, {0x1009, "en_CA"},
    {0x1409, "en_NZ"}, {0x1809, "en_IE"}, {0x1C09, "en_ZA"}, {0x2009, "en_JM"},
    {0x2809, "en_BZ"}, {0x2C09, "en_TT"}, {0x3009, "en_ZW"}, {0x3409, "en_PH"},
    {0x3809, "en_ID"}, {0x3C09, "en_HK"}, {0x4009, "en_IN"}, {0x4409, "en_MY"},
    {0x4809, "en_SG"}, {0x4C09, "en_AE"}, {0x0009, "en"},
    {0x0425, "et_EE"}, {0x0025, "et"},
    {0x0438, "fo_FO"}, {0x0038, "fo"},
    {0x0464, "fil_PH"}, {0x0064, "fil"},
    {0x040B, "fi_FI"}, {0x000B, "fi"},
    {0x040C, "fr_FR"}, {0x080C, "fr_BE"}, {0x0C0C, "fr_CA"}, {0x100C, "fr_CH"},
    {0x140C, "fr_LU"}, {0x180C, "fr_MC"}, {0x200C, "fr_RE"}, {0x240C, "fr_CD"},
    {0x280C, "fr_SN"}, {0x2C0C, "fr_CM"}, {0x300C, "fr_CI"}, {0x340C, "fr_ML"},
    {0x380C, "fr_MA"}, {0x3C0C, "fr_HT"}, {0x000C, "fr"},
    {0x0462, "fy_NL"}, {0x0062, "fy"},
    {0x0467, "ff_NG"}, {0x0867, "ff_SN"}, {0x7C67, "ff"}, {0x0067, "ff"},
    {0x0456, "gl_ES"}, {0x0056, "gl"},
    {0x0437, "ka_GE"}, {0x0037, "ka"},
    {0x0407, "de_DE"}, {0x0807, "de_CH"}, {0x0C07, "de_AT"}, {0x1007, "de_LU"},
    {0x1407, "de_LI"}, {0x0007, "de"},
    {0x0408, "el_GR"}, {0x0008, "el"},
    {0x046F, "kl_GL"}, {0x006F, "kl"},
    {0x0474, "gn_PY"}, {0x0074, "gn"},
    {0x0447, "gu_IN"}, {0x0047, "gu"},
    {0x0475, "haw_US"}, {0x0075, "haw"},
    {0x0468, "ha_NG"}, {0x7C68, "ha"}, {0x0068, "ha"},
    {0x040D, "he_IL"}, {0x000D, "he"},
    {0x0439, "hi_IN"}, {0x0039, "hi"},
    {0x040E, "hu_HU"}, {0x000E, "hu"},
    {0x0469, "ibb_NG"}, {0x0069, "ibb"},
    {0x040F, "is_IS"}, {0x000F, "is"},
    {0x0470, "ig_NG"}, {0x0070, "ig"},
    {0x0421, "id_ID"}, {0x0021, "id"},
    {0x045D, "iu_CA"}, {0x085D, "iu_CA"}, {0x785D, "iu"}, {0x7C5D, "iu"}, {0x005D, "iu"},
    {0x083C, "ga_IE"}, {0x003C, "ga"},
    {0x0434, "xh_ZA"}, {0x0034, "xh"},
    {0x0435, "zu_ZA"}, {0x0035, "zu"},
    {0x0410, "it_IT"}, {0x0810, "it_CH"}, {0x0010, "it"},
    {0x0411, "ja_JP"}, {0x0011, "ja"},
    {0x044B, "kn_IN"}, {0x004B, "kn"},
    {0x0471, "kr_NG"}, {0x0071, "kr"},
    {0x0860, "ks_IN"}, {0x0460, "ks"}, {0x0060, "ks"},
    {0x043F, "kk_KZ"}, {0x003F, "kk"},
    {0x0453, "km_KH"}, {0x0053, "km"},
    {0x0486, "quc_GT"}, {0x7C86, "quc"}, {0x0086, "quc"},
    {0x0487, "rw_RW"}, {0x0087, "rw"},
    {0x0441, "sw_KE"}, {0x0041, "sw"},
    {0x0457, "kok_IN"}, {0x0057, "kok"},
    {0x0412, "ko_KR"}, {0x0012, "ko"},
    {0x0440, "ky_KG"}, {0x0040, "ky"},
    {0x0454, "lo_LA"}, {0x0054, "lo"},
    {0x0076, "la"},
    {0x0426, "lv_LV"}, {0x0026, "lv"},
    {0x0427, "lt_LT"}, {0x0027, "lt"},
    {0x082E, "dsb_DE"}, {0x7C2E, "dsb"},
    {0x046E, "lb_LU"}, {0x006E, "lb"},
    {0x042F, "mk_MK"}, {0x002F, "mk"},
    {0x043E, "ms_MY"}, {0x083E, "ms_BN"}, {0x003E, "ms"},
    {0x044C, "ml_IN"}, {0x004C, "ml"},
    {0x043A, "mt_MT"}, {0x003A, "mt"},
    {0x0458, "mni_IN"}, {0x0058, "mni"},
    {0x0481, "mi_NZ"}, {0x0081, "mi"},
    {0x044E, "mr_IN"}, {0x004E, "mr"},
    {0x047C, "moh_CA"}, {0x007C, "moh"},
    {0x0450, "mn_MN"}, {0x0850, "mn_CN"}, {0x0C50, "mn_MN"}, {0x7850, "mn"}, {0x7C50, "mn"},
    {0x0050, "mn"},
    {0x0461, "ne_NP"}, {0x0861, "ne_IN"}, {0x0061, "ne"},
    {0x0414, "nb_NO"}, {0x0814, "nn_NO"}, {0x7C14, "nb"}, {0x7814, "nn"}, {0x0014, "no"},
    {0x0482, "oc_FR"}, {0x0082, "oc"},
    {0x0448, "or_IN"}, {0x0048, "or"},
    {0x0472, "om_ET"}, {0x0072, "om"},
    {0x0079, "pap"},
    {0x0463, "ps_AF"}, {0x0063, "ps"},
    {0x0429, "fa_IR"}, {0x0029, "fa"},
    {0x0415, "pl_PL"}, {0x0015, "pl"},
    {0x0416, "pt_BR"}, {0x0816, "pt_PT"}, {0x0016, "pt"},
    {0x0446, "pa_IN"}, {0x0846, "pa_PK"}, {0x7C46, "pa"}, {0x0046, "pa"},
    {0x046B, "quz_BO"}, {0x086B, "quz_EC"}, {0x0C6B, "quz_PE"}, {0x006B, "quz"},
    {0x0418, "ro_RO"}, {0x0818, "ro_MD"}, {0x0018, "ro"},
    {0x0417, "rm_CH"}, {0x0017, "rm"},
    {0x0419, "ru_RU"}, {0x0819, "ru_MD"}, {0x0019, "ru"},
    {0x0485, "sah_RU"}, {0x0085, "sah"},
    {0x043B, "se_NO"}, {0x083B, "se_SE"}, {0x0C3B, "se_FI"}, {0x103B, "smj_NO"},
    {0x143B, "smj_SE"}, {0x183B, "sma_NO"}, {0x1C3B, "sma_SE"}, {0x203B, "sms_FI"},
    {0x243B, "smn_FI"}, {0x7C3B, "smj"}, {0x783B, "sma"}, {0x743B, "sms"}, {0x703B, "smn"},
    {0x003B, "se"},
    {0x044F, "sa_IN"}, {0x004F, "sa"},
    {0x0491, "gd_GB"}, {0x0091, "gd"},
    {0x081A, "sr_CS"}, {0x0C1A, "sr_CS"}, {0x181A, "sr_BA"}, {0x1C1A, "sr_BA"},
    {0x241A, "sr_RS"}, {0x281A, "sr_RS"}, {0x2C1A, "sr_ME"}, {0x301A, "sr_ME"},
    {0x6C1A, "sr"}, {0x701A, "sr"}, {0x7C1A, "sr"},
    {0x0430, "st_ZA"}, {0x0030, "st"},
    {0x046C, "nso_ZA"}, {0x006C, "nso"},
    {0x0432, "tn_ZA"}, {0x0832, "tn_BW"}, {0x0032, "tn"},
    {0x0459, "sd_IN"}, {0x0859, "sd_PK"}, {0x7C59, "sd"}, {0x0059, "sd"},
    {0x045B, "si_LK"}, {0x005B, "si"},
    {0x041B, "sk_SK"}, {0x001B, "sk"},
    {0x0424, "sl_SI"}, {0x0024, "sl"},
    {0x0477, "so_SO"}, {0x0077, "so"},
    {0x040A, "es_ES"}, {0x080A, "es_MX"}, {0x0C0A, "es_ES"}, {0x100A, "es_GT"},
    {0x140A, "es_CR"}, {0x180A, "es_PA"}, {0x1C0A, "es_DO"}, {0x200A, "es_VE"},
    {0x240A, "es_CO"}, {0x280A, "es_PE"}, {0x2C0A, "es_AR"}, {0x300A, "es_EC"},
    {0x340A, "es_CL"}, {0x380A, "es_UY"}, {0x3C0A, "es_PY"}, {0x400A, "es_BO"},
    {0x440A, "es_SV"}, {0x480A, "es_HN"}, {0x4C0A, "es_NI"}, {0x500A, "es_PR"},
    {0x540A, "es_US"}, {0x5C0A, "es_CU"}, {0x000A, "es"},
    {0x041D, "sv_SE"}, {0x081D, "sv_FI"}, {0x001D, "sv"},
    {0x045A, "syr_SY"}, {0x005A, "syr"},
    {0x0428, "tg_TJ"}, {0x7C28, "tg"}, {0x0028, "tg"},
    {0x045F, "tzm_MA"}, {0x085F, "tzm_DZ"}, {0x105F, "tzm_MA"}, {0x7C5F, "tzm"},
    {0x785F, "tzm"}, {0x005F, "tzm"},
    {0x0449, "ta_IN"}, {0x0849, "ta_LK"}, {0x0049, "ta"},
    {0x0444, "tt_RU"}, {0x0044, "tt"},
    {0x044A, "te_IN"}, {0x004A, "te"},
    {0x041E, "th_TH"}, {0x001E, "th"},
    {0x0451, "bo_CN"}, {0x0051, "bo"},
    {0x0473, "ti_ET"}, {0x0873, "ti_ER"}, {0x0073, "ti"},
    {0x0431, "ts_ZA"}, {0x0031, "ts"},
    {0x041F, "tr_TR"}, {0x001F, "tr"},
    {0x0442, "tk_TM"}, {0x0042, "tk"},
    {0x0422, "uk_UA"}, {0x0022, "uk"},
    {0x042E, "hsb_DE"}, {0x002E, "hsb"},
    {0x0420, "ur_PK"}, {0x0820, "ur_IN"}, {0x0020, "ur"},
    {0x0480, "ug_CN"}, {0x0080, "ug"},
    {0x0443, "uz_UZ"}, {0x0843, "uz_UZ"}, {0x7843, "uz"}, {0x7C43, "uz"}, {0x0043, "uz"},
    {0x0433, "ve_ZA"}, {0x0033, "ve"},
    {0x042A, "vi_VN"}, {0x002A, "vi"},
    {0x0452, "cy_GB"}, {0x0052, "cy"},
    {0x0488, "wo_SN"}, {0x0088, "wo"},
    {0x0478, "ii_CN"}, {0x0078, "ii"},
    {0x003D, "yi"},
    {0x046A, "yo_NG"}, {0x006A, "yo"},
    {0x0000, "C"},
};

// One spelling of one code; alternative spellings are further rows with the same code. Non-ASCII
// letters are written as UTF-8 bytes, and comparison is byte for byte, so input in another
// encoding does not match those rows.
struct EnglishName {
    const char *code;
    const char *english;
};

// The English language names of the Windows C library's locale names, for the codes of the
// language table. A code may carry more than one spelling (Windows renamed some languages).
const EnglishName language_names[] = {
    {"af", "Afrikaans"}, {"am", "Amharic"}, {"ar", "Arabic"}, {"arn", "Mapudungun"},
    {"as", "Assamese"}, {"az", "Azeri"}, {"az", "Azerbaijani"}, {"ba", "Bashkir"},
    {"be", "Belarusian"}, {"bg", "Bulgarian"}, {"bin", "Edo"}, {"bn", "Bengali"},
    {"bn", "Bangla"}, {"bo", "Tibetan"}, {"br", "Breton"}, {"bs", "Bosnian"},
    {"ca", "Catalan"}, {"chr", "Cherokee"}, {"co", "Corsican"}, {"cs", "Czech"},
    {"cy", "Welsh"}, {"da", "Danish"}, {"de", "German"}, {"dsb", "Lower Sorbian"},
    {"dv", "Divehi"}, {"dz", "Dzongkha"}, {"el", "Greek"}, {"en", "English"}, {"es", "Spanish"},
    {"et", "Estonian"}, {"eu", "Basque"}, {"fa", "Persian"}, {"fa", "Farsi"}, {"ff", "Fulah"},
    {"fi", "Finnish"}, {"fil", "Filipino"}, {"fo", "Faroese"}, {"fr", "French"},
    {"fy", "Frisian"}, {"ga", "Irish"}, {"gd", "Scottish Gaelic"}, {"gl", "Galician"},
    {"gn", "Guarani"}, {"gsw", "Alsatian"}, {"gu", "Gujarati"}, {"ha", "Hausa"},
    {"haw", "Hawaiian"}, {"he", "Hebrew"}, {"hi", "Hindi"}, {"hr", "Croatian"},
    {"hsb", "Upper Sorbian"}, {"hu", "Hungarian"}, {"hy", "Armenian"}, {"ibb", "Ibibio"},
    {"id", "Indonesian"}, {"ig", "Igbo"}, {"ii", "Yi"}, {"is", "Icelandic"}, {"it", "Italian"},
    {"iu", "Inuktitut"}, {"ja", "Japanese"}, {"ka", "Georgian"}, {"kk", "Kazakh"},
    {"kl", "Greenlandic"}, {"km", "Khmer"}, {"kn", "Kannada"}, {"ko", "Korean"},
    {"kok", "Konkani"}, {"kr", "Kanuri"}, {"ks", "Kashmiri"}, {"ku", "Central Kurdish"},
    {"ky", "Kyrgyz"}, {"la", "Latin"}, {"lb", "Luxembourgish"}, {"lo", "Lao"},
    {"lt", "Lithuanian"}, {"lv", "Latvian"}, {"mi", "Maori"}, {"mk", "Macedonian"},
    {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mni", "Manipuri"}, {"moh", "Mohawk"},
    {"mr", "Marathi"}, {"ms", "Malay"}, {"mt", "Maltese"}, {"my", "Burmese"},
    {"nb", "Norwegian"}, {"nb", "Norwegian (Bokm\xC3\xA5l)"}, {"ne", "Nepali"}, {"nl", "Dutch"},
    {"nn", "Norwegian (Nynorsk)"}, {"no", "Norwegian"}, {"nso", "Sesotho sa Leboa"},
    {"oc", "Occitan"}, {"om", "Oromo"}, {"or", "Oriya"}, {"or", "Odia"}, {"pa", "Punjabi"},
    {"pap", "Papiamento"}, {"pl", "Polish"}, {"prs", "Dari"}, {"ps", "Pashto"},
    {"pt", "Portuguese"}, {"quc", "K'iche'"}, {"quz", "Quechua"}, {"rm", "Romansh"},
    {"ro", "Romanian"}, {"ru", "Russian"}, {"rw", "Kinyarwanda"}, {"sa", "Sanskrit"},
    {"sah", "Sakha"}, {"sah", "Yakut"}, {"sd", "Sindhi"}, {"se", "Sami (Northern)"},
    {"se", "Sami, Northern"}, {"si", "Sinhala"}, {"sk", "Slovak"}, {"sl", "Slovenian"},
    {"sma", "Sami (Southern)"}, {"sma", "Sami, Southern"}, {"smj", "Sami (Lule)"},
    {"smj", "Sami, Lule"}, {"smn", "Sami (Inari)"}, {"smn", "Sami, Inari"},
    {"sms", "Sami (Skolt)"}, {"sms", "Sami, Skolt"}, {"so", "Somali"}, {"sq", "Albanian"},
    {"sr", "Serbian"}, {"st", "Sesotho"}, {"sv", "Swedish"}, {"sw", "Kiswahili"},
    {"sw", "Swahili"}, {"syr", "Syriac"}, {"ta", "Tamil"}, {"te", "Telugu"}, {"tg", "Tajik"},
    {"th", "Thai"}, {"ti", "Tigrinya"}, {"tk", "Turkmen"}, {"tn", "Setswana"},
    {"tr", "Turkish"}, {"ts", "Tsonga"}, {"tt", "Tatar"}, {"tzm", "Tamazight"},
    {"ug", "Uyghur"}, {"uk", "Ukrainian"}, {"ur", "Urdu"}, {"uz", "Uzbek"}, {"ve", "Venda"},
    {"vi", "Vietnamese"}, {"wo", "Wolof"}, {"xh", "isiXhosa"}, {"xh", "Xhosa"},
    {"yi", "Yiddish"}, {"yo", "Yoruba"}, {"zh", "Chinese"}, {"zu", "isiZulu"}, {"zu", "Zulu"},
};

// The English country names of the Windows C library's locale names, by ISO 3166 code.
const EnglishName country_names[] = {
    {"AE", "U.A.E."}, {"AF", "Afghanistan"}, {"AL", "Albania"}, {"AM", "Armenia"},
    {"AR", "Argentina"}, {"AT", "Austria"}, {"AU", "Australia"}, {"AZ", "Azerbaijan"},
    {"BA", "Bosnia and Herzegovina"}, {"BD", "Bangladesh"}, {"BE", "Belgium"},
    {"BG", "Bulgaria"}, {"BH", "Bahrain"}, {"BN", "Brunei Darussalam"}, {"BO", "Bolivia"},
    {"BR", "Brazil"}, {"BT", "Bhutan"}, {"BW", "Botswana"}, {"BY", "Belarus"}, {"BZ", "Belize"},
    {"CA", "Canada"}, {"CD", "Congo (DRC)"}, {"CH", "Switzerland"},
    {"CI", "C\xC3\xB4te d'Ivoire"}, {"CL", "Chile"}, {"CM", "Cameroon"},
    {"CN", "People's Republic of China"}, {"CO", "Colombia"}, {"CR", "Costa Rica"},
    {"CS", "Serbia and Montenegro"}, {"CU", "Cuba"}, {"CZ", "Czech Republic"},
    {"CZ", "Czechia"}, {"DE", "Germany"}, {"DK", "Denmark"}, {"DO", "Dominican Republic"},
    {"DZ", "Algeria"}, {"EC", "Ecuador"}, {"EE", "Estonia"}, {"EG", "Egypt"},
    {"ER", "Eritrea"}, {"ES", "Spain"}, {"ET", "Ethiopia"}, {"FI", "Finland"},
    {"FO", "Faroe Islands"}, {"FR", "France"}, {"GB", "United Kingdom"}, {"GE", "Georgia"},
    {"GL", "Greenland"}, {"GR", "Greece"}, {"GT", "Guatemala"}, {"HK", "Hong Kong S.A.R."},
    {"HN", "Honduras"}, {"HR", "Croatia"}, {"HT", "Haiti"}, {"HU", "Hungary"},
    {"ID", "Indonesia"}, {"IE", "Ireland"}, {"IL", "Israel"}, {"IN", "India"},
    {"IQ", "Iraq"}, {"IR", "Iran"}, {"IS", "Iceland"}, {"IT", "Italy"}, {"JM", "Jamaica"},
    {"JO", "Jordan"}, {"JP", "Japan"}, {"KE", "Kenya"}, {"KG", "Kyrgyzstan"},
    {"KH", "Cambodia"}, {"KR", "Korea"}, {"KW", "Kuwait"}, {"KZ", "Kazakhstan"},
    {"LA", "Lao P.D.R."}, {"LB", "Lebanon"}, {"LI", "Liechtenstein"}, {"LK", "Sri Lanka"},
    {"LT", "Lithuania"}, {"LU", "Luxembourg"}, {"LV", "Latvia"}, {"LY", "Libya"},
    {"MA", "Morocco"}, {"MC", "Principality of Monaco"}, {"MC", "Monaco"}, {"MD", "Moldova"},
    {"ME", "Montenegro"}, {"MK", "Macedonia (FYROM)"}, {"MK", "North Macedonia"},
    {"ML", "Mali"}, {"MM", "Myanmar"}, {"MN", "Mongolia"}, {"MO", "Macao S.A.R."},
    {"MT", "Malta"}, {"MV", "Maldives"}, {"MX", "Mexico"}, {"MY", "Malaysia"},
    {"NG", "Nigeria"}, {"NI", "Nicaragua"}, {"NL", "Netherlands"}, {"NO", "Norway"},
    {"NP", "Nepal"}, {"NZ", "New Zealand"}, {"OM", "Oman"}, {"PA", "Panama"}, {"PE", "Peru"},
    {"PH", "Philippines"}, {"PK", "Islamic Republic of Pakistan"}, {"PK", "Pakistan"},
    {"PL", "Poland"}, {"PR", "Puerto Rico"}, {"PT", "Portugal"}, {"PY", "Paraguay"},
    {"QA", "Qatar"}, {"RE", "R\xC3\xA9union"}, {"RO", "Romania"}, {"RS", "Serbia"},
    {"RU", "Russia"}, {"RW", "Rwanda"}, {"SA", "Saudi Arabia"}, {"SE", "Sweden"},
    {"SG", "Singapore"}, {"SI", "Slovenia"}, {"SK", "Slovakia"}, {"SN", "Senegal"},
    {"SO", "Somalia"}, {"SV", "El Salvador"}, {"SY", "Syria"}, {"TH", "Thailand"},
    {"TJ", "Tajikistan"}, {"TM", "Turkmenistan"}, {"TN", "Tunisia"}, {"TR", "Turkey"},
    {"TT", "Trinidad and Tobago"}, {"TW", "Taiwan"}, {"UA", "Ukraine"},
    {"US", "United States"}, {"UY", "Uruguay"}, {"UZ", "Uzbekistan"}, {"VE", "Venezuela"},
    {"VN", "Vietnam"}, {"YE", "Yemen"}, {"ZA", "South Africa"}, {"ZW", "Zimbabwe"},
};

}  // namespace

// Tries the exact id over the whole table before falling back to the bare language. The result is
// a constant string of the table or "C", never NULL, and must not be freed.
const char *langid_to_locale_name(uint32_t langid)
{
    // No system call can name an id here, so GETTEXT_MUI has nothing to ask for: the table's
    // name is the answer in either case.
    for (const LanguageRow &row : language_table)
        if (row.langid == langid)
            return row.name;
    // The low ten bits of a language id are its primary language and the bits above name the
    // country or script. An unlisted 0x5007 is reduced to 0x0007 and so yields "de".
    uint32_t primary = langid & 0x3ff;
    for (const LanguageRow &row : language_table)
        if (row.langid == primary)
            return row.name;
    // Reached when even the primary language is not listed; id 0 itself has already matched the
    // last row of the table.
    return "C";
}

// Finds the first row whose whole name begins the given name, so codesets and modifiers after it
// do not matter: "de_DE.UTF-8" gives 0x0407, while a country not listed, as in "de_XX", falls
// through to "de" and gives 0x0007. The comparison is case-sensitive.
uint32_t locale_name_to_langid(const char *name)
{
    if (!name || !*name)
        return 0;
    // The length is that of the row's name, not of the argument. A shorter argument still fails,
    // because strncmp meets its terminator first: "de" passes over "de_DE" and matches the later
    // row "de".
    for (const LanguageRow &row : language_table)
        if (strncmp(row.name, name, strlen(row.name)) == 0)
            return row.langid;
    // Zero stands both for an unknown name and for the "C" row, so callers cannot tell the two
    // apart by the result.
    return 0;
}

namespace {

// When set, replaces the platform's answer in thread_locale. It is one variable for the whole
// process, not one for each thread.
ThreadLocaleHook current_thread_locale_hook = nullptr;

}  // namespace

// An installed hook decides alone: its value is returned unchanged, even when it is 0, and the
// platform is not asked.
uint32_t thread_locale(void)
{
    if (current_thread_locale_hook)
        return current_thread_locale_hook();
    // setlocale names the locale in POSIX form, which the table maps by prefix (de_DE.UTF-8
    // finds de_DE).
    return locale_name_to_langid(platform_messages_locale_name());
}

// Returns the hook that was in force so that a caller can put it back later; passing nullptr
// returns thread_locale to the platform's locale.
ThreadLocaleHook thread_locale_set_hook(ThreadLocaleHook hook)
{
    ThreadLocaleHook previous = current_thread_locale_hook;
    current_thread_locale_hook = hook;
    return previous;
}

// A Windows locale id carries the language id in its low 16 bits and sort information above. The
// mask drops the upper part, so a hook's 0x10407 is looked up as 0x0407 and gives "de_DE" by its
// exact row.
const char *thread_locale_name(void) { return langid_to_locale_name(thread_locale() & 0xffff); }

// Follows the POSIX order of precedence: LC_ALL overrides the category's own variable, and LANG is
// the default for both. The result points into the environment, so it is not the caller's to free
// and may not outlast a change to that variable.
const char *locale_name_from_env(const char *category_name)
{
    const char *names[] = {"LC_ALL", category_name, "LANG"};
    for (const char *variable : names) {
        // A NULL category leaves just LC_ALL and LANG to be consulted.
        if (!variable)
            continue;
        const char *value = getenv(variable);
        // An empty variable counts as unset, so LC_ALL="" does not hide a useful LANG.
        if (value && *value)
            return value;
    }
    return nullptr;
}

// The environment wins over the thread's locale. The result is never NULL, since
// thread_locale_name ends in "C" at worst, but its lifetime depends on the source: environment
// storage or a constant string.
const char *locale_name_for_category(const char *category_name)
{
    const char *name = locale_name_from_env(category_name);
    return name ? name : thread_locale_name();
}

// With LC_ALL and LC_MESSAGES unset, LANG=fr_CA.UTF-8 gives 0x0C0C. A name the table does not know
// gives 0 and does not fall back to the thread's locale.
uint32_t messages_langid(void) { return locale_name_to_langid(locale_name_for_category("LC_MESSAGES")); }

namespace {

// Code and English name must match in the same row. The scan goes on after a row with the right
// code but another spelling, which is how "Azerbaijani" is found behind "Azeri".
bool english_name_matches(const EnglishName *table, size_t count, const std::string &code,
                          const std::string &english)
{
    for (size_t i = 0; i < count; i++)
        if (code == table[i].code && english == table[i].english)
            return true;
    return false;
}

// Stands in for the system's list of installed locales: every country-specific row of the
// language table, in ascending id order as the system enumerates them. Returns 0 when no
// locale has these English names.
uint32_t find_locale_by_english_name(const std::string &language, const std::string &country,
                                     bool has_country)
{
    const size_t language_count = sizeof language_names / sizeof language_names[0];
    const size_t country_count = sizeof country_names / sizeof country_names[0];
    // The smallest matching id so far; 0 means none yet, which cannot clash with a real match
    // because candidates start at 0x400.
    uint32_t best = 0;
    for (const LanguageRow &row : language_table) {
        const char *separator = strchr(row.name, '_');
        // Leaves out the rows that name no country: ids below 0x400 are bare languages, and
        // script-neutral ids such as 0x7C04 "zh" are large but have no underscore.
        if (row.langid < 0x400 || !separator)
            continue;
        // The table is grouped by language rather than sorted by id, so the lowest id has to be
        // kept explicitly. "Chinese" without a country thus settles on 0x0404, zh_TW, although
        // other Chinese rows match too. Testing this first also saves the string comparisons
        // below.
        if (best != 0 && row.langid >= best)
            continue;
        std::string code(row.name, separator);
        if (!english_name_matches(language_names, language_count, code, language))
            continue;
        // Without a country, any country of the language will do. A country that is present but
        // empty, as in "German_", is still compared and matches no row.
        if (has_country && !english_name_matches(country_names, country_count, separator + 1, country))
            continue;
        best = row.langid;
    }
    return best;
}

// The longest locale name, and the longest remembered input, that normalising keeps.
constexpr size_t normalized_name_limit = 63;

}  // namespace

// Turns a Windows-style name into a POSIX one: "German_Germany.1252" loses its codeset, is found
// as 0x0407, becomes "de_DE" and ends as "de_DE.CP1252". Names already in POSIX form have no
// English match and pass through. NULL gives NULL. The result belongs to the function and holds
// until a later call computes another.
const char *normalize_locale_name(const char *name)
{
    // These three persist between calls: repeating a short name returns the stored string without
    // another search, and the returned pointer refers to previous_result.
    static std::string previous_input;
    static std::string previous_result;
    static bool have_previous = false;
    if (!name)
        return nullptr;
    if (have_previous && previous_input == name)
        return previous_result.c_str();

    std::string work = name;
    std::string codeset;
    bool has_codeset = false;
    size_t dot = work.find('.');
    if (dot != std::string::npos) {
        codeset = work.substr(dot + 1);
        // Kept apart from the codeset text so that a trailing dot survives: "C." has an empty
        // codeset and comes back as "C.".
        has_codeset = true;
        work.erase(dot);
    }
    // "C" and an empty name are not language names, so the search is skipped for them; a codeset
    // is still put back afterwards.
    if (!work.empty() && work != "C") {
        size_t underscore = work.find('_');
        std::string language = work.substr(0, underscore);
        std::string country = underscore == std::string::npos ? "" : work.substr(underscore + 1);
        // The third argument tells "German", which accepts any country, from "German_", which
        // names an empty one.
        uint32_t langid = find_locale_by_english_name(language, country, underscore != std::string::npos);
        // Zero means that the name is not made of known English names; it is then left as it
        // stands, as happens with "de_DE".
        if (langid != 0)
            work = langid_to_locale_name(langid);
    }
    if (has_codeset) {
        work += '.';
        // 65001 and 1252 are Windows code page numbers for UTF-8 and Western European text. These
        // two get a fixed spelling with or without the CP prefix; other codesets are copied
        // unchanged.
        if (codeset == "65001" || codeset == "CP65001")
            work += "UTF-8";
        else if (codeset == "1252" || codeset == "CP1252")
            work += "CP1252";
        else
            work += codeset;
    }
    if (work.size() > normalized_name_limit)
        work.resize(normalized_name_limit);
    // The input is stored before the result because name may be a pointer returned by an earlier
    // call, that is, into previous_result. Assigning previous_result first would change the text
    // still to be read here.
    previous_input = name;
    if (previous_input.size() > normalized_name_limit)
        previous_input.resize(normalized_name_limit);
    previous_result = work;
    have_previous = true;
    return previous_result.c_str();
}

// Node kinds of a plural rule. The values carry no precedence; binding strength is set by the
// tokenizer in Token::level.
enum class PluralOp : uint8_t {
    number,
    variable,
    logical_not,
    multiply,
    divide,
    remainder,
    add,
    subtract,
    less,
    greater,
    less_equal,
    greater_equal,
    equal,
    not_equal,
    logical_and,
    logical_or,
    conditional,
};

// A node of the parsed rule, owning its operands. A negation uses operand[0], a binary operator
// the first two, and a conditional all three as condition, true branch and false branch; numbers
// and the variable have none. value matters for number nodes alone, and height is 1 for a leaf and
// otherwise one more than the tallest operand.
struct PluralExpression {
    PluralOp op = PluralOp::number;
    unsigned height = 1;
    unsigned long value = 0;
    std::unique_ptr<PluralExpression> operand[3];
};

namespace {

using PluralPtr = std::unique_ptr<PluralExpression>;

// Nesting and tree height are bounded so that neither the parser, the evaluator nor the freeing
// recursion can exhaust the stack on a hostile header; real rules stay far below.
constexpr unsigned plural_depth_limit = 1000;

// end also covers a newline or ';', since the rule is one field of a longer header. bang is not a
// binary kind because it is a prefix, and question and colon are separate because
// parse_conditional handles them outside the precedence levels.
enum class TokenKind { end, error, number, variable, question, colon, open, close, bang, binary };

// op and level have meaning for binary tokens, value for numbers; the other kinds keep the
// defaults.
struct Token {
    TokenKind kind = TokenKind::end;
    PluralOp op = PluralOp::number;
    int level = 0;  // binding strength of a binary operator, 1 (||) to 6 (* / %)
    unsigned long value = 0;
};

// Recursive descent with one token of lookahead. Each parse method starts with token_ at its first
// token and, on success, leaves it at the first token it did not use. A null result means failure
// and is passed straight up, so a partly built tree is released by its owners on the way out. The
// text is borrowed and must outlive the parser.
class PluralParser {
  public:
    // Loads the first token, which the parse methods expect to find in token_. The members are
    // initialised before this body runs, so advance may use them.
    explicit PluralParser(const char *text) : cursor_(text) { advance(); }

    // The rule must use up all tokens before the end: "n != 1;" is accepted, while "n != 1 )"
    // leaves a token over and fails. Meant for one call per parser, as the text is consumed.
    PluralPtr parse()
    {
        PluralPtr result = parse_conditional();
        if (!result || token_.kind != TokenKind::end)
            return nullptr;
        return result;
    }

  private:
    // The next unread character, already beyond the text of token_.
    const char *cursor_;
    Token token_;
    // Counts open calls of parse_conditional and parse_unary together. A pair of parentheses opens
    // one of each, so the limit of 1000 allows 499 nested pairs: the innermost operand is then at
    // depth 2 * 499 + 2 = 1000.
    unsigned depth_ = 0;

    // Reads one token into token_. It never moves past the end character, and the one-character
    // lookahead below can at worst see the terminating zero, so repeated calls stay inside the
    // string.
    void advance()
    {
        while (*cursor_ == ' ' || *cursor_ == '\t')
            cursor_++;
        Token next;
        char c = *cursor_;
        if (c == '\0' || c == '\n' || c == ';') {
            next.kind = TokenKind::end;  // the cursor stays: the end repeats
            token_ = next;
            return;
        }
        cursor_++;
        // Shared by the operator cases; the level given here is what parse_binary compares,
        // following the precedence of C.
        auto binary = [&next](PluralOp op, int level) {
            next.kind = TokenKind::binary;
            next.op = op;
            next.level = level;
        };
        switch (c) {
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            unsigned long value = static_cast<unsigned long>(c - '0');
            // Digits accumulate in unsigned arithmetic, so a literal too large for unsigned long
            // wraps around. A sign is not part of a number: '-' is a binary operator here.
            while (*cursor_ >= '0' && *cursor_ <= '9')
                value = value * 10 + static_cast<unsigned long>(*cursor_++ - '0');
            next.kind = TokenKind::number;
            next.value = value;
            break;
        }
        case 'n': next.kind = TokenKind::variable; break;
        case '?': next.kind = TokenKind::question; break;
        case ':': next.kind = TokenKind::colon; break;
        case '(': next.kind = TokenKind::open; break;
        case ')': next.kind = TokenKind::close; break;
        case '!':
            // The second character decides between the comparison "!=" and the prefix "!", which
            // parse_unary handles.
            if (*cursor_ == '=') {
                cursor_++;
                binary(PluralOp::not_equal, 3);
            } else {
                next.kind = TokenKind::bang;
            }
            break;
        case '=':
            if (*cursor_ == '=') {
                cursor_++;
                binary(PluralOp::equal, 3);
            } else {
                // The rule language has no assignment, so a single '=' ends the parse with a
                // failure.
                next.kind = TokenKind::error;
            }
            break;
        case '&':
        case '|':
            // Both characters must be the same, so one test serves "&&" and "||"; a single '&' or
            // '|' is an error because there are no bitwise operators.
            if (*cursor_ == c) {
                cursor_++;
                binary(c == '&' ? PluralOp::logical_and : PluralOp::logical_or, c == '&' ? 2 : 1);
            } else {
                next.kind = TokenKind::error;
            }
            break;
        case '<':
        case '>': {
            bool or_equal = *cursor_ == '=';
            if (or_equal)
                cursor_++;
            if (c == '<')
                binary(or_equal ? PluralOp::less_equal : PluralOp::less, 4);
            else
                binary(or_equal ? PluralOp::greater_equal : PluralOp::greater, 4);
            break;
        }
        case '+': binary(PluralOp::add, 5); break;
        case '-': binary(PluralOp::subtract, 5); break;
        case '*': binary(PluralOp::multiply, 6); break;
        case '/': binary(PluralOp::divide, 6); break;
        case '%': binary(PluralOp::remainder, 6); break;
        default: next.kind = TokenKind::error; break;
        }
        token_ = next;
    }

    // Takes ownership of the operands and sets the node's height. When the tree would grow too
    // tall it returns null, and the operands are destroyed with the parameters.
    static PluralPtr make(PluralOp op, PluralPtr a, PluralPtr b = nullptr, PluralPtr c = nullptr)
    {
        auto node = std::make_unique<PluralExpression>();
        node->op = op;
        unsigned height = 0;
        for (const PluralPtr *child : {&a, &b, &c})
            if (*child && (*child)->height > height)
                height = (*child)->height;
        // The depth count does not cover this case: parse_binary handles a long chain such as
        // "n+n+n" in a loop, without nesting, yet each operator makes the tree one taller. A chain
        // of 999 operators reaches height 1000 and is the longest accepted.
        if (height + 1 > plural_depth_limit)
            return nullptr;
        node->height = height + 1;
        node->operand[0] = std::move(a);
        node->operand[1] = std::move(b);
        node->operand[2] = std::move(c);
        return node;
    }

    // Keeps depth_ counting the open recursive calls for as long as one is running.
    struct DepthGuard {
        unsigned &depth;
        explicit DepthGuard(unsigned &d) : depth(d) { ++depth; }
        // Runs on each way out, including the early returns, so that depth_ is right again for the
        // caller.
        ~DepthGuard() { --depth; }
    };

    // The condition is a full binary expression; without a '?' after it, that expression is the
    // result. Both branches are parsed by this same method, which makes the operator group to the
    // right: "n==1 ? 0 : n==2 ? 1 : 2" puts the second conditional in the false branch and gives 1
    // for n = 2.
    PluralPtr parse_conditional()
    {
        DepthGuard guard(depth_);
        // Tested after the guard has counted this call; the guard's destructor takes the count
        // back when the method gives up here.
        if (depth_ > plural_depth_limit)
            return nullptr;
        PluralPtr condition = parse_binary(1);
        if (!condition || token_.kind != TokenKind::question)
            return condition;
        advance();
        PluralPtr if_true = parse_conditional();
        if (!if_true || token_.kind != TokenKind::colon)
            return nullptr;
        advance();
        PluralPtr if_false = parse_conditional();
        if (!if_false)
            return nullptr;
        return make(PluralOp::conditional, std::move(condition), std::move(if_true),
                    std::move(if_false));
    }

    // Operators of one level associate to the left: the loop folds each right operand, parsed
    // one level tighter, into the expression built so far.
    PluralPtr parse_binary(int min_level)
    {
        PluralPtr left = parse_unary();
        // For "n%10==1 && n%100!=11", '%' (6) first joins n and 10, then "==" (3) compares with 1.
        // For "&&" (2) the right side is parsed from level 3 up, which takes in the whole
        // "n%100!=11". An operator below min_level is left in token_ for the caller's loop. A null
        // left, from a tree too tall, ends the loop as well.
        while (left && token_.kind == TokenKind::binary && token_.level >= min_level) {
            // Copied because advance overwrites token_ and the recursive call moves it further.
            PluralOp op = token_.op;
            int level = token_.level;
            advance();
            // Asking for one level more keeps an equal operator out of the right operand: "10-4-3"
            // becomes (10-4)-3 = 3. Asking for the same level would give 10-(4-3) = 9.
            PluralPtr right = parse_binary(level + 1);
            if (!right)
                return nullptr;
            left = make(op, std::move(left), std::move(right));
        }
        return left;
    }

    // Parses an operand: a number, the variable, a parenthesised rule, or any of these behind one
    // or more '!'.
    PluralPtr parse_unary()
    {
        DepthGuard guard(depth_);
        if (depth_ > plural_depth_limit)
            return nullptr;
        switch (token_.kind) {
        // The operand is again a unary one, so '!' binds tighter than the binary operators: "!n ==
        // 0" means "(!n) == 0". Each further '!' adds to depth_.
        case TokenKind::bang: {
            advance();
            PluralPtr operand = parse_unary();
            if (!operand)
                return nullptr;
            return make(PluralOp::logical_not, std::move(operand));
        }
        case TokenKind::variable:
            advance();
            return make(PluralOp::variable, nullptr);
        case TokenKind::number: {
            // Saved before advance replaces the token that holds it.
            unsigned long value = token_.value;
            advance();
            PluralPtr node = make(PluralOp::number, nullptr);
            // The pointer needs no test: a node without operands has height 1, far below the limit
            // at which make refuses.
            node->value = value;
            return node;
        }
        // Parentheses leave no node of their own; they show just in the shape of the tree. The
        // closing one must be present and is consumed here.
        case TokenKind::open: {
            advance();
            PluralPtr inner = parse_conditional();
            if (!inner || token_.kind != TokenKind::close)
                return nullptr;
            advance();
            return inner;
        }
        // An operator, a closing parenthesis, the end or an error where an operand is due. This
        // rejects an empty rule, and also "-1", as there is no unary minus.
        default:
            return nullptr;
        }
    }
};

// The default rule, with two forms: index 0 when n is 1 and index 1 otherwise.
PluralPtr germanic_plural() { return PluralParser("n != 1").parse(); }

}  // namespace

// Reads nplurals and the rule from a catalogue header such as "nplurals=2; plural=n != 1;". Both
// outputs are written on each call, so neither pointer may be NULL. A NULL header, a missing
// field, a count without digits or a rule that does not parse gives the default rule with two
// forms. The tree belongs to the caller, who releases it with plural_free.
void extract_plural(const char *header, PluralExpression **expression, unsigned long *nplurals)
{
    PluralPtr rule;
    unsigned long count = 2;
    // This cannot match inside "nplurals=", where an 's' stands between "plural" and the '='. The
    // two fields may therefore come in either order.
    const char *plural = header ? strstr(header, "plural=") : nullptr;
    const char *forms = header ? strstr(header, "nplurals=") : nullptr;
    if (plural && forms) {
        forms += strlen("nplurals=");
        // Skips the space and the ASCII characters from tab to carriage return, without consulting
        // the C locale as isspace would.
        while (*forms == ' ' || (*forms >= '\t' && *forms <= '\r'))
            forms++;
        if (*forms >= '0' && *forms <= '9') {
            unsigned long value = 0;
            // Saturating: a count beyond any real language only means "every index is valid".
            while (*forms >= '0' && *forms <= '9') {
                unsigned long digit = static_cast<unsigned long>(*forms++ - '0');
                // The test is arranged so that it cannot overflow itself. With a 32-bit unsigned
                // long, 429496729 followed by 5 still fits as 4294967295, while a following 6
                // saturates. Once saturated, the value stays there for all further digits.
                value = value > (~0UL - digit) / 10 ? ~0UL : value * 10 + digit;
            }
            rule = PluralParser(plural + strlen("plural=")).parse();
            // The header's count is taken over together with its rule, never alone, so a count of
            // 3 cannot end up beside the two-form default.
            if (rule)
                count = value;
        }
    }
    if (!rule) {
        rule = germanic_plural();
        count = 2;
    }
    *expression = rule.release();
    *nplurals = count;
}

// Returns the index of the plural form for n. The result is not compared with nplurals here; that
// is for the caller, who holds the count. A NULL tree gives 0, the first form. Recursion goes as
// deep as the tree is tall, which the parser limits.
unsigned long plural_eval(const PluralExpression *expression, unsigned long n)
{
    if (!expression)
        return 0;
    // Evaluates an operand at the moment of the call, not before. The logical and conditional
    // cases rely on this to leave out operands that C would not evaluate.
    auto arg = [expression, n](int i) { return plural_eval(expression->operand[i].get(), n); };
    switch (expression->op) {
    case PluralOp::number: return expression->value;
    case PluralOp::variable: return n;
    case PluralOp::logical_not: return arg(0) == 0;
    case PluralOp::multiply: return arg(0) * arg(1);
    // A zero divisor would stop the program on many processors, so it is tested first and the
    // quotient is defined as 0; the remainder below does the same. "10 / n" for n = 0 thus selects
    // form 0.
    case PluralOp::divide: {
        unsigned long divisor = arg(1);
        return divisor == 0 ? 0 : arg(0) / divisor;
    }
    case PluralOp::remainder: {
        unsigned long divisor = arg(1);
        return divisor == 0 ? 0 : arg(0) % divisor;
    }
    case PluralOp::add: return arg(0) + arg(1);
    // Unsigned as in C: "n - 2" with n = 1 wraps to the largest unsigned long, so a following "<
    // 0" is never true.
    case PluralOp::subtract: return arg(0) - arg(1);
    case PluralOp::less: return arg(0) < arg(1);
    case PluralOp::greater: return arg(0) > arg(1);
    case PluralOp::less_equal: return arg(0) <= arg(1);
    case PluralOp::greater_equal: return arg(0) >= arg(1);
    case PluralOp::equal: return arg(0) == arg(1);
    case PluralOp::not_equal: return arg(0) != arg(1);
    // The right operand is evaluated when the left one is not zero, and the result is reduced to 0
    // or 1.
    case PluralOp::logical_and: return arg(0) != 0 && arg(1) != 0;
    case PluralOp::logical_or: return arg(0) != 0 || arg(1) != 0;
    // Evaluates the condition and then one branch, the other being left alone.
    case PluralOp::conditional: return arg(0) != 0 ? arg(1) : arg(2);
    }
    // Each operator returns above; this gives a defined result should op hold some other value.
    return 0;
}

// Deleting the root destroys its operands through their unique_ptr members, down to the leaves.
// NULL is allowed. Operand pointers must not be passed, since their parent node owns them.
void plural_free(PluralExpression *expression) { delete expression; }
