/*
 * Answers which class a word belongs to by looking it up in a hash table built from plain word
 * lists. The first lookup that reaches table() splits the lists into single words, and later ones
 * read the same table, which stays constant from then on. A separate set holds religion words and
 * is matched on folded text, whereas the class table is matched on the word as written. Neither
 * lookup changes the word it is given, so folding is up to the caller.
 */
#include "detect/keywords.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace brisel::detect {
namespace {

// One class with its word list. A class could span several entries, since the table is filled word
// by word.
struct Entry {
  Keyword keyword;
  const char* words;  // space-separated
};

// Order matters where a word is in two lists: "Court" is under both StreetType and Stop, and gets
// StreetType because that entry comes first. Adjacent literals are joined by the compiler, so each
// line that continues needs its trailing space: without it "Docteur " and "Pr" would become the
// single word "DocteurPr". Listing a capitalised word here also makes name_like() in the name
// finder refuse it, unless its class is NationalityNoun.
const Entry kEntries[] = {
    {Keyword::Title,
     "M MM Mme Mmes Mlle Mlles Monsieur Messieurs Madame Mesdames Mademoiselle Maître Maîtres Me Mes Dr Drs Docteur "
     "Pr Professeur Mr Mrs Ms Miss Sir Dame Lady Lord monsieur madame mademoiselle maître docteur professeur "
     "MONSIEUR MADAME MADEMOISELLE MAÎTRE MAITRE DOCTEUR PROFESSEUR Maitre maitre"},
    {Keyword::LegalForm,
     "SARL SAS SASU SA SCI EURL SNC SCP SCM SCS SCA SCOP SELARL SELAS SELAFA SELURL GIE GAEC EARL SEM SPL EI EIRL "
     "Ltd LTD Limited Inc INC Incorporated LLC LLP PLC plc GmbH AG KG SpA SRL BV NV Corp Corporation"},
    {Keyword::OrgNoun,
     "société sociétés entreprise cabinet association groupe banque compagnie fondation mutuelle syndicat "
     "fédération institut laboratoire clinique agence company firm bank group foundation "
     "Société Entreprise Cabinet Association Groupe Banque Compagnie Fondation Mutuelle Syndicat Fédération "
     "Institut Laboratoire Clinique Agence SOCIÉTÉ SOCIETE CABINET ASSOCIATION"},
    {Keyword::StreetType,
     "rue avenue boulevard place chemin impasse allée quai route cours square passage faubourg voie cité "
     "résidence lotissement hameau Rue Avenue Boulevard Place Chemin Impasse Allée Quai Route Cours Square "
     "Passage Faubourg Street Road Lane Drive Way Court Terrace Crescent Close Gardens"},
    {Keyword::Stop,
     "Le La Les L Un Une Des Du De Et Ou Au Aux En Dans Par Pour Sur Sous Avec Sans Entre Chez Vers Selon "
     "Ce Cet Cette Ces Mon Ma Mes Ton Ta Tes Son Sa Ses Notre Nos Votre Vos Leur Leurs Il Elle Ils Elles On "
     "Nous Vous Je Tu Qui Que Quoi Dont Où Si Mais Donc Or Ni Car Comme Quand Lorsque Puisque Bien Très Tout "
     "Toute Tous Toutes Aucun Aucune Chaque Plusieurs Attendu Considérant Vu Article Objet Réf Tél Fax "
     "The A An And Or Of In On At For To By With From As If But So This That These Those My Your His Her Its "
     "Our Their He She It We They I You Who What When Where Why How Dear Yours Regards Best Kind Please "
     "Lundi Mardi Mercredi Jeudi Vendredi Samedi Dimanche Janvier Février Mars Avril Mai Juin Juillet Août "
     "Septembre Octobre Novembre Décembre Monday Tuesday Wednesday Thursday Friday Saturday Sunday January "
     "February March April May June July August September October November December "
     "Président Présidente Procureur Juge Greffier Greffière Ministre Maire Directeur Directrice Conseiller "
     "Conseillère Avocat Avocate Gérant Gérante Bâtonnier Préfet Préfète Tribunal Cour Chambre "
     "President Judge Director Manager Court Council Mister Doctor Professor Saint Sainte St Ste "
     "Bonjour Bonsoir Cordialement Merci Madame Monsieur Hello Hi Thanks Regards Sincerely CEDEX Cedex"},
    {Keyword::Particle, "de du des d' van von der den da di del della dos das ben bin el al ibn le la"},
    {Keyword::PlaceIntro, "à au aux en in at from near to vers depuis"},
    {Keyword::PlaceField, "naissance Ville Commune Localité City Town birth Lieu Domicile Résidence"},
    {Keyword::NationalityIntro,
     "nationalité ressortissant ressortissante ressortissants ressortissantes citoyen citoyenne citoyens "
     "citoyennes origine nationality Nationalité Nationality Origine NATIONALITÉ"},
    {Keyword::ReligionIntro,
     "confession religion foi pratiquant pratiquante pratiquants pratiquantes faith practising practicing devout "
     "Confession Religion Faith"},
    {Keyword::NameIntro,
     "Nom Noms Prénom Prénoms Name Surname Forename Patient Patiente NOM PRÉNOM PRENOM NAME Témoin Témoins "
     "Requérant Requérante Demandeur Demanderesse Défendeur Défenderesse Signataire Destinataire Interlocuteur "
     "Contact Référent Référente Appelant Appelante Intimé Intimée Plaignant Plaignante Claimant Respondent "
     "Applicant Witness Prévenu Prévenue"},
    {Keyword::PersonIntro,
     "mari époux épouse femme fils fille père mère frère sœur soeur oncle tante neveu nièce cousin cousine "
     "grand-père grand-mère compagnon compagne conjoint conjointe fiancé fiancée voisin voisine collègue "
     "nommé nommée dénommé dénommée prénommé prénommée appeler appelle surnommé surnommée "
     "husband wife son daughter father mother brother sister uncle aunt nephew niece cousin partner "
     "fiancé colleague neighbour neighbor named called"},
    {Keyword::NationalityNoun, "national nationals citizen citizens nationality origin descent"},
};

struct Table {
  // The keys are views into the string literals of kEntries, which live as long as the program.
  // Words built at run time would need owned storage instead.
  std::unordered_map<std::string_view, Keyword> words;
  Table() {
    for (const Entry& entry : kEntries) {
      std::string_view rest = entry.words;
      while (!rest.empty()) {
        // For "SARL SAS", space is 4, the word is "SARL", and dropping 5 characters leaves "SAS".
        // There find() returns npos, and substr() takes all that remains.
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        // emplace() leaves an existing key untouched. Doubled spaces give empty words, which are
        // skipped.
        if (!word.empty()) words.emplace(word, entry.keyword);  // first class listed wins
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix() would drop nothing and
        // the last word would come round forever.
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
      }
    }
  }
};

// Built on first use, so it does not depend on the order in which other statics are initialised.
// The language makes concurrent first calls wait for one construction.
const Table& table() {
  static const Table instance;
  return instance;
}

}  // namespace

// Compares bytes without folding accents, which is why "Maître" and "Maitre" are both listed.
Keyword keyword_of(std::string_view word) {
  if (word.size() > 14) return Keyword::None;
  const auto& words = table().words;
  const auto it = words.find(word);
  // None also tells the name finder that a capitalised word may be part of a name.
  return it == words.end() ? Keyword::None : it->second;
}

// The caller must fold the word first, as find_groups() does with append_folded(): "Jewish" passed
// as written would not match "jewish".
bool is_explicit_religion(std::string_view folded_word) {
  static const std::unordered_set<std::string_view> words = {
      "musulman", "musulmane", "musulmans", "musulmanes", "juif",    "juive",    "juifs",
      "juives",   "muslim",    "muslims",   "jewish",     "jew",     "jews",     "hindu",
      "hindus",   "hindou",    "hindoue",   "hindous",    "hindoues", "sikh",    "sikhs",
      "bouddhiste", "bouddhistes", "buddhist", "buddhists"};
  return words.count(folded_word) > 0;
}

}  // namespace brisel::detect
