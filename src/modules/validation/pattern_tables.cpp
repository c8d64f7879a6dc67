// The seven built-in sentence patterns of each language, in the order shown to the user.
#include "modules/validation/pattern_tables.h"

namespace tovali::modules::validation {

namespace {

using B = PatternBlock;
using T = PatternTemplate;

// Each row passes make its id, name, description, structure and example, then the blocks in
// sentence order. The ids differ within the table, and none of them occurs in the English or
// French one. In all seven rows the verb block comes last, and what tells the patterns apart is
// the particles and their order: sov_basic and osv_emphasis use the same block types, but the
// first has が before を and the second を before が.
std::vector<PatternTemplate> japanese_patterns() {
    // The blocks line up with the words of the example. In means_de, "日本語 で メール を 翻訳して" is a noun,
    // the fixed で, a noun, the fixed を and the verb, so five words for five blocks. Two blocks use
    // with_value because their type does not settle the word: について sits in a tovali_other block
    // and 保存して in a tovali_verb_custom block. Those two are not placeholders, although the label
    // of the second is a role, "動詞".
    return {
        T::make("sov_basic", "基本文型（主語-目的語-動詞）", "「誰が何をどうする」の基本形",
                "名詞 が 名詞 を 動詞", "ユーザー が ドキュメント を 分析して",
                {B::placeholder("tovali_noun", "主語"), B::fixed("tovali_particle_ga", "が"),
                 B::placeholder("tovali_noun", "目的語"), B::fixed("tovali_particle_wo", "を"),
                 B::placeholder("tovali_verb_analyze", "動詞")}),
        T::make("ov_simple", "目的語-動詞文型", "「何をどうする」のシンプル形", "名詞 を 動詞",
                "ドキュメント を 要約して",
                {B::placeholder("tovali_noun", "目的語"), B::fixed("tovali_particle_wo", "を"),
                 B::placeholder("tovali_verb_summarize", "動詞")}),
        T::make("topic_about", "トピック文型（について）", "「〇〇について」でトピックを指定",
                "名詞 について 動詞", "データ について 分析して",
                {B::placeholder("tovali_noun", "トピック"),
                 B::with_value("tovali_other", "について", "について"),
                 B::placeholder("tovali_verb_analyze", "動詞")}),
        T::make("means_de", "手段・場所文型（で）", "「〇〇で」で手段や場所を指定",
                "名詞 で 名詞 を 動詞", "日本語 で メール を 翻訳して",
                {B::placeholder("tovali_noun", "手段/場所"), B::fixed("tovali_particle_de", "で"),
                 B::placeholder("tovali_noun", "目的語"), B::fixed("tovali_particle_wo", "を"),
                 B::placeholder("tovali_verb_translate", "動詞")}),
        T::make("parallel_to", "並列文型（と）", "「AとBを」で複数の対象を指定",
                "名詞 と 名詞 を 動詞", "データ と 結果 を 保存して",
                {B::placeholder("tovali_noun", "対象1"), B::fixed("tovali_particle_to", "と"),
                 B::placeholder("tovali_noun", "対象2"), B::fixed("tovali_particle_wo", "を"),
                 B::with_value("tovali_verb_custom", "動詞", "保存して")}),
        T::make("source_dest", "起点-終点文型（から...に）", "「どこからどこへ」の移動・変換",
                "名詞 から 名詞 に 動詞", "英語 から 日本語 に 翻訳して",
                {B::placeholder("tovali_noun", "起点"), B::fixed("tovali_particle_kara", "から"),
                 B::placeholder("tovali_noun", "終点"), B::fixed("tovali_particle_ni", "に"),
                 B::placeholder("tovali_verb_translate", "動詞")}),
        T::make("osv_emphasis", "目的語先行文型（を...が）", "目的語を先に述べて強調する形",
                "名詞 を 名詞 が 動詞", "ドキュメント を ユーザー が 分析して",
                {B::placeholder("tovali_noun", "目的語"), B::fixed("tovali_particle_wo", "を"),
                 B::placeholder("tovali_noun", "主語"), B::fixed("tovali_particle_ga", "が"),
                 B::placeholder("tovali_verb_analyze", "動詞")}),
    };
}

// Every row but "polite" starts with the verb, and "polite" puts the fixed "please" in front of
// it. All seven end in a noun placeholder. The ids and their order are those of the French table,
// so an id such as "svo_basic" names a pattern only together with its language. A row added, moved
// or renamed here needs the same change there to keep the two tables parallel.
std::vector<PatternTemplate> english_patterns() {
    // The block types are shared with Japanese, so the particle ids keep their Japanese names
    // while the label holds the English word: tovali_particle_ni is "to", tovali_particle_kara is
    // "from" and tovali_particle_de is "with". In from_to, "translate text from English to
    // Japanese" fills six blocks: the verb, Object "text", "from", Source "English", "to" and
    // Target "Japanese".
    return {
        T::make("svo_basic", "Simple Command", "Basic imperative: verb + object", "Verb Noun",
                "analyze document",
                {B::placeholder("tovali_verb_analyze", "Action"),
                 B::placeholder("tovali_noun", "Object")}),
        T::make("svo_article", "Command with Article",
                "Imperative with definite/indefinite article", "Verb Article Noun",
                "summarize the report",
                {B::placeholder("tovali_verb_summarize", "Action"),
                 B::fixed("tovali_article_the", "the"), B::placeholder("tovali_noun", "Object")}),
        T::make("svo_prep", "Command with Preposition", "Imperative with prepositional phrase",
                "Verb Noun Prep Noun", "translate document to Japanese",
                {B::placeholder("tovali_verb_translate", "Action"),
                 B::placeholder("tovali_noun", "Object"), B::fixed("tovali_particle_ni", "to"),
                 B::placeholder("tovali_noun", "Target")}),
        T::make("polite", "Polite Request", "Polite imperative with 'please'", "please Verb Noun",
                "please analyze this data",
                {B::fixed("tovali_article_please", "please"),
                 B::placeholder("tovali_verb_analyze", "Action"),
                 B::fixed("tovali_article_this", "this"), B::placeholder("tovali_noun", "Object")}),
        T::make("svo_article_prep", "Full Command", "Complete command with article and preposition",
                "Verb Article Noun Prep Noun", "convert the file to PDF",
                {B::placeholder("tovali_verb_convert", "Action"),
                 B::fixed("tovali_article_the", "the"), B::placeholder("tovali_noun", "Object"),
                 B::fixed("tovali_particle_ni", "to"), B::placeholder("tovali_noun", "Target")}),
        T::make("from_to", "From-To Conversion", "Conversion or transfer pattern",
                "Verb Noun from Noun to Noun", "translate text from English to Japanese",
                {B::placeholder("tovali_verb_translate", "Action"),
                 B::placeholder("tovali_noun", "Object"), B::fixed("tovali_particle_kara", "from"),
                 B::placeholder("tovali_noun", "Source"), B::fixed("tovali_particle_ni", "to"),
                 B::placeholder("tovali_noun", "Target")}),
        T::make("with_modifier", "Command with Modifier", "Command specifying method or tool",
                "Verb Noun with Noun", "analyze data with AI",
                {B::placeholder("tovali_verb_analyze", "Action"),
                 B::placeholder("tovali_noun", "Object"), B::fixed("tovali_particle_de", "with"),
                 B::placeholder("tovali_noun", "Tool/Method")}),
    };
}

// The rows have the same ids, order and block types as the English ones, and only the texts and
// the fixed words differ. Code that looks a block up by its type can therefore treat both
// languages alike, while code that needs the visible word has to read the label.
std::vector<PatternTemplate> french_patterns() {
    // The id tovali_particle_de is not the French word "de". It carries "avec", as it carries で in
    // Japanese, and "de" belongs to tovali_particle_kara, the counterpart of から. The polite row
    // shows the mapping of the articles: "veuillez analyser ce document" is tovali_article_please,
    // the verb, tovali_article_this with "ce", and the noun.
    return {
        T::make("svo_basic", "Commande simple", "Impératif basique : verbe + objet", "Verbe Nom",
                "analyser document",
                {B::placeholder("tovali_verb_analyze", "Action"),
                 B::placeholder("tovali_noun", "Objet")}),
        T::make("svo_article", "Commande avec article", "Impératif avec article défini/indéfini",
                "Verbe Article Nom", "résumer le rapport",
                {B::placeholder("tovali_verb_summarize", "Action"),
                 B::fixed("tovali_article_the", "le"), B::placeholder("tovali_noun", "Objet")}),
        T::make("svo_prep", "Commande avec préposition", "Impératif avec complément prépositionnel",
                "Verbe Nom Prép Nom", "traduire document en japonais",
                {B::placeholder("tovali_verb_translate", "Action"),
                 B::placeholder("tovali_noun", "Objet"), B::fixed("tovali_particle_ni", "à"),
                 B::placeholder("tovali_noun", "Cible")}),
        T::make("polite", "Requête polie", "Impératif poli avec 'veuillez'", "veuillez Verbe Nom",
                "veuillez analyser ce document",
                {B::fixed("tovali_article_please", "veuillez"),
                 B::placeholder("tovali_verb_analyze", "Action"),
                 B::fixed("tovali_article_this", "ce"), B::placeholder("tovali_noun", "Objet")}),
        T::make("svo_article_prep", "Commande complète", "Commande avec article et préposition",
                "Verbe Article Nom Prép Nom", "convertir le fichier en PDF",
                {B::placeholder("tovali_verb_convert", "Action"),
                 B::fixed("tovali_article_the", "le"), B::placeholder("tovali_noun", "Objet"),
                 B::fixed("tovali_particle_ni", "à"), B::placeholder("tovali_noun", "Cible")}),
        T::make("from_to", "Conversion de-à", "Patron de conversion ou transfert",
                "Verbe Nom de Nom à Nom", "traduire texte de anglais à japonais",
                {B::placeholder("tovali_verb_translate", "Action"),
                 B::placeholder("tovali_noun", "Objet"), B::fixed("tovali_particle_kara", "de"),
                 B::placeholder("tovali_noun", "Source"), B::fixed("tovali_particle_ni", "à"),
                 B::placeholder("tovali_noun", "Cible")}),
        T::make("with_modifier", "Commande avec modificateur",
                "Commande précisant la méthode ou l'outil", "Verbe Nom avec Nom",
                "analyser données avec IA",
                {B::placeholder("tovali_verb_analyze", "Action"),
                 B::placeholder("tovali_noun", "Objet"), B::fixed("tovali_particle_de", "avec"),
                 B::placeholder("tovali_noun", "Outil/Méthode")}),
    };
}

}  // namespace

// Each call constructs all strings and blocks of one table again and hands the vector to the
// caller, who owns it. That is costly for repeated use, so pattern_templates calls this once per
// language and keeps the results.
std::vector<PatternTemplate> build_pattern_templates(Language language) {
    // The switch has no default on purpose of coverage: a compiler that warns about unhandled
    // enumerators can then point here when a language is added.
    switch (language) {
        case Language::en:
            return english_patterns();
        case Language::fr:
            return french_patterns();
        // Japanese leaves the switch instead of returning, so that it shares the final return with
        // values outside the enumerators.
        case Language::ja:
            break;
    }
    // Reached for Language::ja and for a value cast from an unknown number, so the function
    // returns a full table on every path.
    return japanese_patterns();
}

}  // namespace tovali::modules::validation
