// The updater's heavy steps as one-shot commands, for bench/updater.sh to time beside reference tools.
//   brisel-updater-bench verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE
//   brisel-updater-bench extract ARCHIVE.tar.gz DESTINATION
//   brisel-updater-bench download URL
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/updater/archive.hpp"
#include "shell/updater/http.hpp"
#include "shell/updater/minisign.hpp"

namespace {

using namespace brisel;

// The file mapped into memory: in the program the archive is in memory already, so only the work on
// the bytes is timed, not copying them in.
std::span<const std::uint8_t> map_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  // MAP_POPULATE faults the pages in during this call instead of one by one while the bytes are
  // processed. A zero length makes mmap fail, so an empty file gives the same empty span as one
  // that cannot be opened.
  void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) return {};
  // The mapping outlasts the closed descriptor and is kept until the process ends, so the span
  // stays valid for the caller.
  return {static_cast<const std::uint8_t*>(data), static_cast<size_t>(st.st_size)};
}

// A file that cannot be opened yields an empty string, with no error of its own.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns a step's result into the exit code: 0 for success, or 1 with the error on stderr.
int report(const Status& status) {
  if (status) return 0;
  std::cerr << status.error() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so verify with its three files makes four entries.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "verify") {
    auto data = map_file(args[1]);
    auto signature = updater::read_signature(read_text(args[2]));
    auto key = updater::read_public_key(read_text(args[3]));
    // If both failed to parse, the signature's error is the one shown.
    if (!signature || !key) return report(error(!signature ? signature.error() : key.error()));
    return report(updater::verify_signature(data, signature.value(), key.value()));
  }
  if (args.size() == 3 && args[0] == "extract") return report(updater::extract_bundle(map_file(args[1]), args[2]));
  if (args.size() == 2 && args[0] == "download") {
    updater::HttpClient client(updater::ClientSettings{});
    std::vector<char> body;
    updater::ResponseSink sink;
    // A status other than 200 becomes an error. A parsed Content-Length sizes body before chunks
    // are appended, so adding up to that many bytes does not reallocate; without one, body grows
    // as chunks arrive.
    sink.on_head = [&](long status, const updater::Headers& headers) -> Status {
      if (status != 200) return error("status " + std::to_string(status));
      if (auto length = updater::header_value(headers, "Content-Length"))
        if (auto total = updater::parse_content_length(*length)) {
          body.reserve(*total);
          updater::prefault(body.data(), body.capacity());
        }
      return {};
    };
    sink.on_chunk = [&](std::span<const char> chunk) -> Status {
      body.insert(body.end(), chunk.begin(), chunk.end());
      return {};
    };
    // Both callbacks capture body by reference, so it has to stay alive until get returns.
    auto got = client.get(args[1], {{"Accept", "application/octet-stream"}}, sink);
    if (got) std::cerr << body.size() << " bytes\n";
    return report(got);
  }
  // Reached by an unknown command and by a wrong argument count alike; 64 sets this apart from the
  // 1 of a failed step.
  std::cerr << "usage: brisel-updater-bench verify FILE SIG PUB | extract ARCHIVE DEST | download URL\n";
  return 64;
}
