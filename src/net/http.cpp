/*
 * Runs HTTP requests through libcurl, either into memory with perform or into a file with
 * download. Both take a per-thread easy handle that is reset before reuse and fill it through
 * configure, which sets the URL, TLS checks, timeouts, allowed protocols, proxy exceptions,
 * method, body and headers. Each then attaches its own write callbacks. A Transfer holds
 * everything libcurl keeps pointing at (header list, no-proxy string, error buffer), so it must
 * outlive curl_easy_perform. Response headers are gathered by on_header into the Response's map.
 * Transport failures throw, any HTTP status is returned, and download also deletes its file on a
 * non-2xx status.
 */
#include "net/http.h"

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>

namespace tarnwick::http {
namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An all-whitespace or empty string gives an empty result instead of a bad substr.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Loopback is never proxied; the environment's own exceptions still apply.
std::string no_proxy_list() {
    std::string list = "localhost,127.0.0.1,::1";
    QByteArray env = qgetenv("no_proxy");
    if (env.isEmpty()) {
        env = qgetenv("NO_PROXY");
    }
    const std::string extra = trim(env.toStdString());
    if (extra == "*") {
        return extra;
    }
    if (!extra.empty()) {
        list += ',' + extra;
    }
    return list;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One handle per thread: keeps connections alive between requests of the same thread.
CURL* thread_handle() {
    // The handle is freed by EasyDeleter when the thread ends; global_init runs before the first
    // curl_easy_init of any thread.
    thread_local std::unique_ptr<CURL, EasyDeleter> handle;
    if (!handle) {
        global_init();
        handle.reset(curl_easy_init());
        if (!handle) {
            throw NetworkError(std::string("could not start an HTTP request"));
        }
    } else {
        // Reset clears the previous request's options (body, method, callbacks) but keeps the
        // handle's open connections for reuse.
        curl_easy_reset(handle.get());
    }
    return handle.get();
}

// Returning the full length tells libcurl the data was taken; anything less would abort the
// transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Each call delivers one raw header line including its line ending, which trim removes; lines
// without a colon, such as the blank line ending the headers, are ignored.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear(); // a new response (after 100 Continue or a redirect)
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        (*headers)[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    return size * count;
}

// libcurl stores pointers to these members instead of copying them, so they must stay alive until
// the transfer ends.
struct Transfer {
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    std::string no_proxy;
    // Starts zeroed so fail() can tell whether libcurl wrote a detailed message.
    char error[CURL_ERROR_SIZE] = {};
};

void configure(CURL* curl, const Request& request, Transfer& transfer,
               std::map<std::string, std::string>& headers) {
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which is needed when several threads make
    // requests.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 requires the certificate's name to match the host, in addition to the chain check
    // above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error);
#if LIBCURL_VERSION_NUM >= 0x075500
    // Newer libcurl takes the protocol lists as strings; the branch below uses the older bitmask
    // options. Either way only http and https are allowed, for the first request and for
    // redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    transfer.no_proxy = no_proxy_list();
    curl_easy_setopt(curl, CURLOPT_NOPROXY, transfer.no_proxy.c_str());
    // An empty string asks for every encoding libcurl supports and decompresses the body
    // automatically.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);

    // An empty method is treated as GET.
    const std::string method = request.method.empty() ? std::string("GET") : request.method;
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        // A POST always gets an explicit body, even zero bytes long; other methods send one only
        // when it is non-empty. libcurl does not copy the body, which is fine because the request
        // outlives perform.
        if (method == "POST" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        }
    }
    // Only reads follow redirects; a redirected write would change its meaning.
    if (method == "GET" || method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's form for sending a header with an empty value; "Name:" would remove
        // it instead.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            curl_slist_free_all(list);
            throw NetworkError(std::string("could not build an HTTP request"));
        }
        list = next;
    }
    // libcurl would otherwise wait for "100 Continue" before sending larger bodies.
    list = curl_slist_append(list, "Expect:");
    // From here the list belongs to the Transfer and is freed only after the transfer finishes.
    transfer.header_list.reset(list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
}

// Prefers libcurl's detailed error text and falls back to the generic text for the code.
[[noreturn]] void fail(CURLcode code, const Transfer& transfer) {
    std::string message = "network request failed: ";
    message += transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
    throw NetworkError(message);
}

} // namespace

// Because on_header stored names in lower case, lowering the query makes the lookup
// case-insensitive.
std::string Response::header(const std::string& name) const {
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

void global_init() {
    static std::once_flag once;
    // call_once makes concurrent first calls run curl_global_init exactly once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Response perform(const Request& request) {
    CURL* curl = thread_handle();
    Transfer transfer;
    Response response;
    // configure runs before the write options are set; thread_handle's reset ensures no callbacks
    // from an earlier request remain.
    configure(curl, request, transfer, response.headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        fail(code, transfer);
    }
    // The status is read only after a successful transfer; a transport failure has already thrown.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

namespace {

// Shared between the two download callbacks; failure carries an exception out of libcurl's call
// stack.
struct DownloadState {
    std::FILE* file = nullptr;
    const std::function<void(long long, long long)>* on_progress = nullptr;
    std::exception_ptr failure;
};

size_t on_file_data(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<DownloadState*>(user);
    // fwrite counts whole items, so multiplying by size gives bytes; a short write makes libcurl
    // abort with CURLE_WRITE_ERROR.
    return std::fwrite(data, size, count, state->file) * size;
}

// Returning non-zero aborts the transfer. total is 0 when the size is unknown, and an empty
// progress function is skipped.
int on_transfer_info(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* state = static_cast<DownloadState*>(user);
    if (state->on_progress == nullptr || !*state->on_progress) {
        return 0;
    }
    try {
        (*state->on_progress)(static_cast<long long>(received), static_cast<long long>(total));
    } catch (...) {
        // Never let an exception cross libcurl; abort the transfer and rethrow after it.
        state->failure = std::current_exception();
        return 1;
    }
    return 0;
}

} // namespace

// Unlike perform, redirects are followed for any method. Errors are reported in this order: a
// progress-callback exception, then a failed file write, then other transport errors. A non-2xx
// status throws nothing: the response is returned and the file is deleted.
Response download(const Request& request, const std::string& path,
                  const std::function<void(long long, long long)>& on_progress) {
    CURL* curl = thread_handle();
    Transfer transfer;
    Response response;
    configure(curl, request, transfer, response.headers);

    DownloadState state;
    state.on_progress = &on_progress;
    state.file = std::fopen(path.c_str(), "wb");
    if (state.file == nullptr) {
        throw Error(std::string("could not open the download file for writing"));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_file_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);

    const CURLcode code = curl_easy_perform(curl);
    // The file is always closed, before any removal, and a failed close is treated as a write
    // error.
    const bool closed = std::fclose(state.file) == 0;
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    }
    const bool ok = code == CURLE_OK && closed && response.status >= 200 && response.status < 300;
    if (!ok) {
        std::remove(path.c_str()); // no half-written or error-page file left behind
    }
    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    if (code == CURLE_WRITE_ERROR || !closed) {
        throw Error(std::string("could not write the downloaded file"));
    }
    if (code != CURLE_OK) {
        fail(code, transfer);
    }
    return response;
}

} // namespace tarnwick::http
