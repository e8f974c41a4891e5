/*
 * Sends one JSON POST per call over HTTPS through a libcurl loaded at run time. post_json checks
 * the headers, fetches the function table, sets up a fresh handle and runs it, while the callbacks
 * record status, body and reason for stopping in one Transfer on its stack. A final response head
 * is what makes a reply: without it the caller gets nullopt, with it a status, even when the body
 * was unwanted, late or too long.
 */
#include "shared-signin/src/http_client.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <string_view>

#include "build_config.hpp"
#include "shared-signin/src/device_lock.hpp"
#include "shared-signin/src/http_client_testing.hpp"

namespace orlim::signin {
namespace {

// libcurl and the dozen libraries below it (TLS, LDAP, SSH, Kerberos) are loaded at the
// first request rather than at exec: most starts make none before the page shows, and
// loading them cost several milliseconds before main.
struct CurlLib {
  CURL* (*easy_init)();
  // Variadic, so arguments are not converted to the type an option expects: numbers must be passed
  // as long or curl_off_t, hence the 0L and the casts below.
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  void (*easy_cleanup)(CURL*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLcode (*global_init)(long);
};

// F is deduced from the table's field and the symbol is cast to it unchecked, so name and field
// must belong together.
template <typename F>
bool bind(void* handle, const char* name, F& fn) {
  fn = reinterpret_cast<F>(::dlsym(handle, name));
  return fn != nullptr;
}

// Null when the library cannot be loaded: every request then fails as unreachable.
const CurlLib* curl_lib() {
  // Initialised once, with other threads waiting meanwhile. A failure is kept as well: null stays
  // null until the process ends.
  static const CurlLib* lib = [] () -> const CurlLib* {
    // RTLD_NOW resolves every function at load, so an unusable library shows up here as null and
    // not in the middle of a request.
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static CurlLib l{};
    const bool bound = bind(handle, "curl_easy_init", l.easy_init) && bind(handle, "curl_easy_setopt", l.easy_setopt) &&
                       bind(handle, "curl_easy_getinfo", l.easy_getinfo) &&
                       bind(handle, "curl_easy_perform", l.easy_perform) &&
                       bind(handle, "curl_easy_cleanup", l.easy_cleanup) &&
                       bind(handle, "curl_slist_append", l.slist_append) &&
                       bind(handle, "curl_slist_free_all", l.slist_free_all) &&
                       bind(handle, "curl_global_init", l.global_init);
    if (!bound) return nullptr;
    // On whichever thread asks first: libcurl sets up its globals safely on any thread
    // since 7.84 (the build requires it), and this static runs it once.
    l.global_init(CURL_GLOBAL_DEFAULT);
    return &l;
  }();
  return lib;
}

using Clock = std::chrono::steady_clock;

// Why a callback broke off the transfer; None means that libcurl ended it by itself, successfully
// or not.
enum class Stop { None, NoBodyWanted, HeadTimeout, BodyTimeout, BodyTooLong };

struct Transfer {
  CURL* curl = nullptr;
  const HttpClientSettings* settings = nullptr;
  bool read_body = false;
  Clock::time_point started;
  bool head_done = false;
  // Start of the body's own time allowance.
  Clock::time_point head_at;
  long status = 0;
  std::string body;
  Stop stop = Stop::None;
};

// Called once per header line; the blank line ends a head. Returning anything but the size
// received makes libcurl abort.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;
  long status = 0;
  curl_lib()->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size * count;  // an interim 1xx head; the real one follows
  t->status = status;
  t->head_done = true;
  t->head_at = Clock::now();
  if (!t->read_body || status < 200 || status > 299) {
    // The body is not wanted: stop here so that a body that never ends cannot hold us.
    t->stop = Stop::NoBodyWanted;
    // Makes easy_perform report an error, yet post_json still returns the status, because
    // head_done is already set.
    return 0;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Tested before appending, so the body never exceeds the limit: with a limit of 10 and 8 bytes
  // held, a chunk of 2 fits and one of 3 ends the transfer.
  if (t->body.size() + n > t->settings->body_limit) {
    t->stop = Stop::BodyTooLong;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Enforces the time limits; a nonzero return aborts. Head and body each get the full limit, so 8 s
// allows about 16 s in all. libcurl calls this about once a second when idle, so a limit may be
// noticed slightly late.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Comes before the early return, so held locks are renewed even when no limit is set.
  keep_device_locks_fresh();
  const auto now = Clock::now();
  const auto limit = t->settings->request_timeout;
  if (limit.count() <= 0) return 0;
  if (!t->head_done && now - t->started > limit) {
    t->stop = Stop::HeadTimeout;
    return 1;
  }
  if (t->head_done && now - t->head_at > limit) {
    t->stop = Stop::BodyTimeout;
    return 1;
  }
  return 0;
}

// A header value may hold visible bytes, space and tab; any other control byte is refused.
bool header_line_valid(std::string_view line) {
  // A CR or LF would end the line and start another header. Bytes from 0x80 up pass, thanks to the
  // unsigned cast.
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

struct CurlList {
  const CurlLib& lib;
  curl_slist* list = nullptr;
  explicit CurlList(const CurlLib& l) : lib(l) {}
  ~CurlList() { lib.slist_free_all(list); }
  bool add(const std::string& item) {
    // On failure the append returns null and leaves the old list as it was; kept apart in next,
    // that list is still freed by the destructor.
    curl_slist* next = lib.slist_append(list, item.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

}  // namespace

std::optional<HttpReply> SigninHttpClient::post_json(const std::string& path, const std::string& json_body,
                                                     const std::vector<std::string>& extra_headers,
                                                     bool read_body) const {
  for (const auto& header : extra_headers) {
    if (!header_line_valid(header)) return std::nullopt;
  }
  const CurlLib* lib = curl_lib();
  if (lib == nullptr) return std::nullopt;
  CurlList headers(*lib);
  // "Expect:" without a value removes the header with which libcurl may wait for a go-ahead before
  // sending a larger body.
  if (!headers.add("Content-Type: application/json") || !headers.add("Expect:")) return std::nullopt;
  for (const auto& header : extra_headers) {
    if (!headers.add(header)) return std::nullopt;
  }
  // libcurl does not copy these lists, so both must outlive the transfer; they are freed on
  // return, after the handle is cleaned up.
  CurlList connect_to(*lib);
  for (const auto& entry : settings_.connect_to) {
    if (!connect_to.add(entry)) return std::nullopt;
  }
  CURL* curl = lib->easy_init();
  if (curl == nullptr) return std::nullopt;

  Transfer t;
  t.curl = curl;
  t.settings = &settings_;
  t.read_body = read_body;
  const std::string url = settings_.base_url + path;
  lib->easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect is not followed but returned to the caller as its 3xx status.
  lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name in the URL.
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  lib->easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!settings_.ca_file.empty()) {
    lib->easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
    // Drops the default certificate directory, so that only the authorities in ca_file count.
    lib->easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  if (connect_to.list != nullptr) lib->easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to.list);
  if (!settings_.user_agent.empty()) lib->easy_setopt(curl, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  if (settings_.connect_timeout.count() > 0) {
    lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  }
  lib->easy_setopt(curl, CURLOPT_POST, 1L);
  // Not copied either: json_body must stay unchanged until easy_perform returns. The explicit size
  // keeps a zero byte from cutting the body short.
  lib->easy_setopt(curl, CURLOPT_POSTFIELDS, json_body.data());
  lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
  lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  lib->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this line on_progress would never run and
  // request_timeout would have no effect.
  lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  t.started = Clock::now();
  const CURLcode rc = lib->easy_perform(curl);
  lib->easy_cleanup(curl);
  if (!t.head_done) return std::nullopt;
  HttpReply reply;
  reply.status = t.status;
  // A body cut short is never handed out. body_read tells an empty body that arrived in full from
  // one that was not read.
  if (rc == CURLE_OK && t.stop == Stop::None && read_body) {
    reply.body_read = true;
    reply.body = std::move(t.body);
  }
  return reply;
}

std::string platform_base_url() { return std::string("https://") + build::kPlatformHost; }

// Connecting counts towards the wait for the head, so the 4 s lie within the first 8 s.
std::shared_ptr<SigninHttpClient> build_signin_http_client() {
  HttpClientSettings settings;
  settings.base_url = platform_base_url();
  settings.user_agent = "OrlimDesktop-Signin/0.1.0";
  settings.connect_timeout = std::chrono::seconds(4);
  settings.request_timeout = std::chrono::seconds(8);
  return std::make_shared<SigninHttpClient>(std::move(settings));
}

std::shared_ptr<SigninHttpClient> build_signin_http_client_for_tests(const std::string& ca_file, int local_port,
                                                                     std::chrono::milliseconds request_timeout) {
  auto client = build_signin_http_client();
  HttpClientSettings settings = client->settings();
  settings.request_timeout = request_timeout;
  settings.ca_file = ca_file;
  // Sends the connection to a local port while the URL, and with it the certificate check, keeps
  // the platform's host name.
  settings.connect_to = {std::string(build::kPlatformHost) + ":443:127.0.0.1:" + std::to_string(local_port)};
  return std::make_shared<SigninHttpClient>(std::move(settings));
}

}  // namespace orlim::signin
