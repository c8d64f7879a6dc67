// The three French wizards: analysis, translation and summary. Only the first answer of the
// first step has rules; every other pair of answers gives the fallback blocks.
#include "modules/wizard/wizard_table.h"

namespace tovali::modules::wizard {

using namespace table;

// The strings tie the parts together and the compiler checks none of them: each condition must
// repeat a step id and one of that step's option values exactly, or its rule can never match.
// Labels are display text and may be reworded freely, while a changed value needs the same change
// in the rules. Within a wizard the three rules differ in the second answer, so at most one
// matches. For example, target "document" with method "summary" gives please, "résumer", the
// article and "document", while target "data" with the same method falls back to "analyser" and
// "cible".
std::vector<WizardTemplate> get_wizard_templates_fr() {
    return {
        {"analyze_fr",
         "Assistant d'analyse",
         "Choisissez une cible et générez un prompt d'analyse",
         "🔍",
         {
             radio("target", "Cible d'analyse", "Que voulez-vous analyser ?",
                   {{"document", "Document", "Analyser des documents et rapports", "📄"},
                    {"data", "Données", "Analyser des chiffres et jeux de données", "📊"},
                    {"code", "Code", "Analyser du code source", "💻"}}),
             radio("method", "Méthode d'analyse", "Comment souhaitez-vous analyser ?",
                   {{"detailed", "Détaillée", "Analyse approfondie", "🔬"},
                    {"summary", "Résumée", "Points clés résumés", "📋"},
                    {"comparison", "Comparaison", "Comparer les différences", "⚖\uFE0F"}}),
         },
         {
             rule({{"target", "document"}, {"method", "detailed"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "analyser"),
                   block("tovali_article_the"), block("tovali_noun", "document"),
                   block("tovali_other", "en"), block("tovali_noun", "détail")}),
             rule({{"target", "document"}, {"method", "summary"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "résumer"),
                   block("tovali_article_the"), block("tovali_noun", "document")}),
             rule({{"target", "document"}, {"method", "comparison"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "comparer"),
                   block("tovali_article_the"), block("tovali_noun", "document")}),
         },
         {block("tovali_article_please"), block("tovali_verb_custom", "analyser"),
          block("tovali_article_the"), block("tovali_noun", "cible")}},
        {"translate_fr",
         "Assistant de traduction",
         "Choisissez la cible et la langue pour générer un prompt de traduction",
         "🌐",
         {
             radio("target", "Cible de traduction", "Que voulez-vous traduire ?",
                   {{"document", "Document", "Traduire des documents", "📄"},
                    {"text", "Texte", "Traduire un texte court", "📝"},
                    {"email", "E-mail", "Traduire un e-mail", "✉\uFE0F"}}),
             radio("language", "Langue cible", "Sélectionnez la langue cible",
                   {{"en", "Anglais", "Français vers anglais", "🇬🇧"},
                    {"ja", "Japonais", "Français vers japonais", "🇯🇵"},
                    {"es", "Espagnol", "Français vers espagnol", "🇪🇸"}}),
         },
         {
             rule({{"target", "document"}, {"language", "en"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "traduire"),
                   block("tovali_article_the"), block("tovali_noun", "document"),
                   block("tovali_other", "en"), block("tovali_noun", "anglais")}),
             rule({{"target", "document"}, {"language", "ja"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "traduire"),
                   block("tovali_article_the"), block("tovali_noun", "document"),
                   block("tovali_other", "en"), block("tovali_noun", "japonais")}),
             rule({{"target", "document"}, {"language", "es"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "traduire"),
                   block("tovali_article_the"), block("tovali_noun", "document"),
                   block("tovali_other", "en"), block("tovali_noun", "espagnol")}),
         },
         {block("tovali_article_please"), block("tovali_verb_custom", "traduire"),
          block("tovali_article_the"), block("tovali_noun", "texte")}},
        {"summary_fr",
         "Assistant de résumé",
         "Choisissez la cible et le format pour générer un prompt de résumé",
         "📋",
         {
             radio("target", "Cible du résumé", "Que voulez-vous résumer ?",
                   {{"article", "Article", "Résumer des articles", "📰"},
                    {"report", "Rapport", "Résumer des rapports", "📑"},
                    {"meeting", "Compte-rendu", "Résumer une réunion", "🤝"}}),
             radio("format", "Format du résumé", "Sous quelle forme résumer ?",
                   {{"brief", "Bref", "Court et concis", "⚡"},
                    {"detailed", "Détaillé", "Résumé complet", "📖"},
                    {"bullets", "Points clés", "Liste à puces", "📌"}}),
         },
         {
             rule({{"target", "article"}, {"format", "brief"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "résumer"),
                   block("tovali_article_the"), block("tovali_noun", "article"),
                   block("tovali_noun", "brièvement")}),
             rule({{"target", "article"}, {"format", "detailed"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "résumer"),
                   block("tovali_article_the"), block("tovali_noun", "article"),
                   block("tovali_other", "en"), block("tovali_noun", "détail")}),
             rule({{"target", "article"}, {"format", "bullets"}},
                  {block("tovali_article_please"), block("tovali_verb_custom", "résumer"),
                   block("tovali_article_the"), block("tovali_noun", "article"),
                   block("tovali_other", "en"), block("tovali_noun", "points clés")}),
         },
         {block("tovali_article_please"), block("tovali_verb_custom", "résumer"),
          block("tovali_article_the"), block("tovali_noun", "contenu")}},
    };
}

}  // namespace tovali::modules::wizard
