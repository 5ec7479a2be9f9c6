// libcurl is loaded on first use rather than at start-up: linking it maps some thirty libraries
// (TLS, Kerberos, LDAP…) into a program that idles almost all of its life. These definitions stand
// in for the libcurl functions the program calls and forward to the library once loaded; when it
// cannot be loaded, they fail the way libcurl reports failures (null handles, CURLE_FAILED_INIT).
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

// The variadic signatures are libcurl's own. clang warns that va_start after an enum parameter
// could meet a promoted type; libcurl's option enums have int as their type, which is not promoted.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

// Each slot takes its type from the header's own declaration, so a call through the table is
// checked like a direct one. A newly forwarded function needs a slot here, a bind() in load() and
// a definition below.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_duphandle) easy_duphandle;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_escape) easy_escape;
  decltype(&::curl_easy_unescape) easy_unescape;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_share_strerror) share_strerror;
  decltype(&::curl_version) version;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_dup) url_dup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_strerror) url_strerror;
};

// Looks the symbol up through the library's own handle, so it finds libcurl's function and not the
// definition of the same name below. F is deduced from the slot, which gives the cast its exact
// signature.
template <class F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

// Gives back the filled table, or null when the library, one of its symbols or its initialisation
// fails. The chain of && stops at the first missing name; as null is returned then, callers never
// see a half-filled table.
const CurlApi* load() {
  // RTLD_NOW makes unresolved references fail here instead of in the middle of a later call;
  // RTLD_LOCAL keeps libcurl's symbols from serving libraries loaded afterwards.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static CurlApi api;
  bool ok = bind(library, "curl_global_init", api.global_init) && bind(library, "curl_easy_init", api.easy_init) &&
            bind(library, "curl_easy_setopt", api.easy_setopt) &&
            bind(library, "curl_easy_perform", api.easy_perform) &&
            bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
            bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
            bind(library, "curl_easy_duphandle", api.easy_duphandle) &&
            bind(library, "curl_easy_reset", api.easy_reset) &&
            bind(library, "curl_easy_strerror", api.easy_strerror) &&
            bind(library, "curl_easy_escape", api.easy_escape) &&
            bind(library, "curl_easy_unescape", api.easy_unescape) && bind(library, "curl_free", api.free) &&
            bind(library, "curl_slist_append", api.slist_append) &&
            bind(library, "curl_slist_free_all", api.slist_free_all) &&
            bind(library, "curl_share_init", api.share_init) &&
            bind(library, "curl_share_setopt", api.share_setopt) &&
            bind(library, "curl_share_cleanup", api.share_cleanup) &&
            bind(library, "curl_share_strerror", api.share_strerror) && bind(library, "curl_version", api.version) &&
            bind(library, "curl_url", api.url) && bind(library, "curl_url_cleanup", api.url_cleanup) &&
            bind(library, "curl_url_dup", api.url_dup) && bind(library, "curl_url_get", api.url_get) &&
            bind(library, "curl_url_set", api.url_set) && bind(library, "curl_url_strerror", api.url_strerror);
  // The test of ok comes first because global_init may be null otherwise. Initialising here,
  // before anyone can get the table, means callers need no curl_global_init of their own.
  if (!ok || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &api;
}

// The forwarding functions get the table here. A failure is kept as well: null stays null for the
// rest of the process with no second attempt, so two calls within one expression always agree.
const CurlApi* curl() {
  static const CurlApi* api = load();  // thread-safe, once
  return api;
}

}  // namespace

extern "C" {

// load() has already initialised libcurl with CURL_GLOBAL_DEFAULT by the time this forwards.
// libcurl counts these calls, so this one is nested inside that first one.
CURLcode curl_global_init(long flags) { return curl() ? curl()->global_init(flags) : CURLE_FAILED_INIT; }

void curl_global_cleanup(void) {}  // the library stays loaded for the life of the process

CURL* curl_easy_init(void) { return curl() ? curl()->easy_init() : nullptr; }

// The arguments of one variadic function cannot be handed on as they are to another, so the value
// is read with its right type and passed again. libcurl numbers options by kind in steps of 10000:
// CURLOPT_TIMEOUT (13) is read as long, CURLOPT_URL (10002) and CURLOPT_WRITEFUNCTION (20011) as
// pointers, CURLOPT_INFILESIZE_LARGE (30115) as curl_off_t. Callers must pass exactly that type,
// for instance 1L and not 1.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  // Leaving before va_start means no va_end is owed on this path.
  if (!curl()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  // Every option takes one argument whose kind follows from the option's number.
  if (option < CURLOPTTYPE_OBJECTPOINT)
    code = curl()->easy_setopt(handle, option, va_arg(args, long));
  else if (option < CURLOPTTYPE_OFF_T)
    code = curl()->easy_setopt(handle, option, va_arg(args, void*));  // data and function pointers
  else if (option < CURLOPTTYPE_BLOB)
    code = curl()->easy_setopt(handle, option, va_arg(args, curl_off_t));
  else
    code = curl()->easy_setopt(handle, option, va_arg(args, void*));
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) { return curl() ? curl()->easy_perform(handle) : CURLE_FAILED_INIT; }

// Without the library no handle can have been made, so there is nothing to release.
void curl_easy_cleanup(CURL* handle) {
  if (curl() && handle) curl()->easy_cleanup(handle);
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  // Results are written through a pointer whatever their type (long*, char**, curl_off_t*), so one
  // void* read serves them all and no sorting by number is needed.
  CURLcode code = curl()->easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return code;
}

CURL* curl_easy_duphandle(CURL* handle) { return curl() ? curl()->easy_duphandle(handle) : nullptr; }

void curl_easy_reset(CURL* handle) {
  if (curl()) curl()->easy_reset(handle);
}

// Without the library the text is the same for every code, so a CURLE_FAILED_INIT from the
// functions above is reported with its real cause.
const char* curl_easy_strerror(CURLcode code) {
  return curl() ? curl()->easy_strerror(code) : "the HTTP client library (libcurl) could not be loaded";
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
  return curl() ? curl()->easy_escape(handle, text, length) : nullptr;
}

// When the library is not loaded, out_length is left unwritten; check the result for null before
// reading it.
char* curl_easy_unescape(CURL* handle, const char* text, int length, int* out_length) {
  return curl() ? curl()->easy_unescape(handle, text, length, out_length) : nullptr;
}

void curl_free(void* pointer) {
  if (curl() && pointer) curl()->free(pointer);
}

// Null means failure and leaves the old list with the caller, so keep the old pointer until the
// result has been checked.
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl() ? curl()->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl() && list) curl()->slist_free_all(list);
}

CURLSH* curl_share_init(void) { return curl() ? curl()->share_init() : nullptr; }

// Share options do not show their argument's kind by number ranges, so they are sorted by name:
// SHARE and UNSHARE take a curl_lock_data value, read as int, and the others take pointers.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!curl()) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode code;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
    code = curl()->share_setopt(share, option, va_arg(args, int));
  else
    code = curl()->share_setopt(share, option, va_arg(args, void*));
  va_end(args);
  return code;
}

CURLSHcode curl_share_cleanup(CURLSH* share) { return curl() ? curl()->share_cleanup(share) : CURLSHE_INVALID; }

const char* curl_share_strerror(CURLSHcode code) {
  return curl() ? curl()->share_strerror(code) : "the HTTP client library (libcurl) could not be loaded";
}

// libcurl's signature returns a plain char*, so the fallback is a writable array and not a
// literal; static keeps it valid after the return.
char* curl_version(void) {
  static char unavailable[] = "libcurl (not loaded)";
  return curl() ? curl()->version() : unavailable;
}

CURLU* curl_url(void) { return curl() ? curl()->url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
  if (curl() && handle) curl()->url_cleanup(handle);
}

CURLU* curl_url_dup(CURLU* handle) { return curl() ? curl()->url_dup(handle) : nullptr; }

// The URL functions have an error type of their own, and a library that did not load shows there
// as CURLUE_OUT_OF_MEMORY. In that case *out is left unwritten, so check the code first.
CURLUcode curl_url_get(CURLU* handle, CURLUPart part, char** out, unsigned int flags) {
  return curl() ? curl()->url_get(handle, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* content, unsigned int flags) {
  return curl() ? curl()->url_set(handle, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  return curl() ? curl()->url_strerror(code) : "the HTTP client library (libcurl) could not be loaded";
}

}  // extern "C"
