/*
 * Composes the sign-in message as one plain text that holds both languages, each with the same
 * link.
 */
#include "setup/sign_in_mail.hpp"

#include <fmt/format.h>

namespace brisel::setup {

// The single link argument fills both {0} places. It is inserted as it stands, so it must already
// be a complete URL. The 15 minutes are fixed text in both halves: a change to the token's life
// must be repeated in each.
MailMessage sign_in_mail(std::string_view to, std::string_view link) {
  // The link's life (15 minutes) is the sign-in token's, set where tokens are stored.
  return MailMessage{
      std::string(to), "Votre lien de connexion à Brisel / Your Brisel sign-in link",
      fmt::format("Bonjour,\n"
                  "\n"
                  "Pour vous connecter à Brisel, ouvrez ce lien :\n"
                  "\n"
                  "{0}\n"
                  "\n"
                  "Il ne fonctionne qu'une fois, pendant 15 minutes.\n"
                  "Si vous n'avez pas demandé à vous connecter, vous pouvez ignorer ce message.\n"
                  "\n"
                  "---\n"
                  "\n"
                  "Hello,\n"
                  "\n"
                  "To sign in to Brisel, open this link:\n"
                  "\n"
                  "{0}\n"
                  "\n"
                  "It works once, for 15 minutes.\n"
                  "If you did not ask to sign in, you can ignore this message.\n",
                  link)};
}

}  // namespace brisel::setup
