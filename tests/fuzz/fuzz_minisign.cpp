// The minisign readers on arbitrary bytes. The input is a signature file text and a public key file
// text separated by the first NUL byte; both are also tried Base64-wrapped, as the configuration and
// the manifest carry them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel::updater;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view signature_text = input.substr(0, split);
  std::string_view key_text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  static const std::uint8_t kArchive[] = {'a', 'r', 'c', 'h', 'i', 'v', 'e'};
  auto signature = read_signature(signature_text);
  auto key = read_public_key(key_text);
  if (signature && key) (void)verify_signature(kArchive, *signature, *key);
  (void)verify_signature(kArchive, signature_text, key_text);
  (void)decode_base64(input);
  return 0;
}
