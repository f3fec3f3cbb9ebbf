// The WinHTTP stand-ins over libcurl's multi interface. Each request owns one easy handle in
// its own multi handle, driven only from inside the blocking calls: a call runs the transfer
// until what it waits for has happened (connection made, body piece taken, headers or body
// bytes arrived), the transfer failed, or nothing moved for the call's timeout. Received bytes
// wait in a small buffer until read; when it is full the transfer pauses, so memory stays
// bounded however fast the server sends.
//
// Closing a request from another thread, as WinHTTP allows, marks it closed; the blocking call
// running on it notices within one wait slice (at most 100 ms) and fails with 12017, and the
// curl handles go with the last reference, on whichever thread lets go of it last.

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/handle_table.h"
#include "platform/winhttp.h"
#include "platform/winhttp_arguments.h"

namespace platform {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr long max_redirects = 10;
// 4 << 20 is 4 MiB of unread body. on_write checks before appending, so the buffer holds at most
// this plus one callback's chunk.
constexpr std::size_t receive_high_water = 4u << 20;  // pause receiving above this
// Given to CURLOPT_BUFFERSIZE, this sets the size of curl's receive buffer for each easy handle.
constexpr long curl_buffer_size = 512 * 1024;

// The values are milliseconds in WinHttpSetTimeouts order. A session's set is copied into each
// request when the request is opened.
struct timeouts {
    int resolve = 0, connect = 60000, send = 30000, receive = 30000;  // WinHTTP's defaults
};

// This is the common base of every handle kind, so one table holds them all and
// dynamic_pointer_cast tells the kinds apart.
class internet_object {
  public:
    virtual ~internet_object() = default;
};

// A function-local static, so the table is built on first use and shared by every thread.
host::handle_table<internet_object>& internet_objects() {
    static host::handle_table<internet_object> table;
    return table;
}

// The object behind `internet` if it is of kind T: else null, with 6 (unknown handle) or 12018
// (a handle of another kind) as last error.
template <typename T>
std::shared_ptr<T> find_object(hinternet internet) {
    const auto object = internet_objects().find(internet);
    if (!object) {
        SetLastError(error_invalid_handle);
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) SetLastError(error_winhttp_incorrect_handle_type);
    return typed;
}

// configure reads these fields for each request it sets up. Later changes to limits reach only
// requests opened after them.
class session_object : public internet_object {
  public:
    std::string user_agent;
    dword access_type = winhttp_access_type_default_proxy;
    std::string proxy_name, proxy_bypass;
    timeouts limits;
};

// The shared_ptr keeps the session alive after its handle is closed, for as long as this
// connection or a request under it exists.
class connect_object : public internet_object {
  public:
    std::shared_ptr<session_object> session;
    std::string host;  // as it goes into a URL: IPv6 literals in brackets
    std::uint16_t port = 0;
};

using winhttp_arguments::header_line;
using winhttp_arguments::same_header_name;

// Maps the code curl ends a transfer with. CURLE_UNSUPPORTED_PROTOCOL never gets here, because
// fail_from_result settles it first.
dword error_from_curl(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return error_winhttp_timeout;
        case CURLE_URL_MALFORMAT:
            return error_winhttp_invalid_url;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return error_winhttp_name_not_resolved;
        case CURLE_COULDNT_CONNECT:
            return error_winhttp_cannot_connect;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING:
            return error_winhttp_invalid_server_response;
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_SEND_FAIL_REWIND:  // a 307/308 asks for a body already handed over
            return error_winhttp_redirect_failed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return error_winhttp_secure_failure;
        case CURLE_OUT_OF_MEMORY:
            return error_not_enough_memory;
        default:
            return error_winhttp_connection_error;  // reset, truncated body, bad chunking
    }
}

// One HTTP request, moving from created to sent (send) and then to receiving (receive_response).
// The public calls check the stage before acting. The curl handles exist only from send until
// stop, and stop also runs from the destructor.
class request_object : public internet_object {
  public:
    ~request_object() override { stop(); }

    std::shared_ptr<connect_object> connection;
    std::string verb;
    std::string object_name;  // starts with "/"
    bool secure = false;
    timeouts limits;
    std::vector<header_line> headers;

    // The stages only move forward. send and receive_response set the next stage before they wait,
    // so a failed wait still leaves the request past its old stage.
    enum class stage { created, sent, receiving };
    stage state = stage::created;

    bool send(const void* optional, dword optional_length, dword total_length);
    bool write(const std::uint8_t* data, dword size);
    bool receive_response();
    // Waits for body bytes; false on failure (last error set).
    bool wait_for_body();
    // Counts bytes received and not yet taken. received_offset marks where reading has got to in
    // received.
    std::size_t available() const { return received.size() - received_offset; }
    std::size_t take(void* buffer, std::size_t size);
    std::optional<dword> status_code() const;
    std::optional<std::uint64_t> content_length() const;
    // The value of the final response's first header called `name`, when it has one.
    const std::string* response_header(std::string_view name) const;
    // The handle was closed: the call running on it (on another thread) gives up.
    void abort() { closed = true; }

  private:
    // These are null until send. header_list must outlive easy, because curl keeps the list
    // pointer instead of copying it.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;

    // on_prerequest sets this once curl has a connection, and send waits for it.
    bool connected = false;
    // Set when curl reports CURLMSG_DONE. result then holds the final code, and drive stops
    // calling curl_multi_perform.
    bool done = false;
    CURLcode result = CURLE_OK;  // kept beside the WinHTTP code it maps to

    // body_length is the declared request body size. body_taken counts bytes curl has read through
    // on_read, so the two are equal once the body is complete.
    std::uint64_t body_length = 0;  // request body
    std::uint64_t body_taken = 0;
    std::vector<std::uint8_t> upload;  // handed over by write, not yet taken by curl
    std::size_t upload_offset = 0;
    // Mirrors curl's pause bits. The callbacks set a bit directly, because returning a pause code
    // already pauses curl. set_pause clears bits through curl_easy_pause.
    int pause_mask = 0;

    std::vector<std::uint8_t> received;  // response body not yet read
    std::size_t received_offset = 0;
    // Set by on_header at the end of the final headers, or by on_write on the first body byte.
    // receive_response waits for it.
    bool headers_complete = false;
    long response_status = 0;
    bool response_has_location = false;
    std::vector<header_line> response_headers;

    // Counts bytes seen by the callbacks. drive restarts its inactivity clock whenever this count
    // changes.
    std::uint64_t bytes_moved = 0;  // any traffic seen by the callbacks, for inactivity limits
    // This is atomic because WinHttpCloseHandle sets it on one thread while drive reads it on
    // another.
    std::atomic<bool> closed{false};

    bool configure();
    void stop();
    void set_pause(int mask);
    // Runs the transfer until `ready()` or its end; false (last error set) when it failed
    // before `ready()` held, or when nothing moved for `inactivity_ms` (0: no limit).
    template <typename Ready>
    bool drive(Ready ready, int inactivity_ms);
    bool fail_from_result();
    // Counts as a redirect only when the response also carries Location, since curl follows only
    // that kind of response.
    bool redirecting() const {
        return response_status >= 300 && response_status < 400 && response_has_location;
    }

    static size_t on_read(char* buffer, size_t size, size_t count, void* self);
    static size_t on_write(char* data, size_t size, size_t count, void* self);
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static int on_prerequest(void* self, char*, char*, int, int);
};

// The easy handle is removed from the multi handle before either is cleaned up, and the header
// list is freed after the easy handle that points at it. Setting the pointers to null makes a
// second call, such as the destructor's after a failed send, do nothing.
void request_object::stop() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (header_list) curl_slist_free_all(header_list);
    easy = nullptr;
    multi = nullptr;
    header_list = nullptr;
}

// Skipping the call when nothing changes avoids an extra curl_easy_pause, which can itself run
// pending callbacks.
void request_object::set_pause(int mask) {
    if (mask == pause_mask) return;
    pause_mask = mask;
    curl_easy_pause(easy, mask);
}

// Returning 0 tells curl the body is over, so that is done only once every declared byte is taken.
// Otherwise the send side pauses until write brings more. Example: body_length 10 with 4 bytes
// written gives 4, then a pause while body_taken is still 4.
size_t request_object::on_read(char* buffer, size_t size, size_t count, void* self) {
    auto& request = *static_cast<request_object*>(self);
    const std::size_t waiting = request.upload.size() - request.upload_offset;
    if (waiting == 0) {
        if (request.body_taken >= request.body_length) return 0;
        request.pause_mask |= CURLPAUSE_SEND;
        return CURL_READFUNC_PAUSE;
    }
    const std::size_t n = std::min(waiting, size * count);
    std::memcpy(buffer, request.upload.data() + request.upload_offset, n);
    request.upload_offset += n;
    request.body_taken += n;
    request.bytes_moved += n;
    // Clearing upload once it is drained is what lets write's wait on upload.empty() end.
    if (request.upload_offset == request.upload.size()) {
        request.upload.clear();
        request.upload_offset = 0;
    }
    return n;
}

size_t request_object::on_write(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<request_object*>(self);
    // When curl sees a pause code, it hands the same chunk over again after unpausing, so no bytes
    // are lost here.
    if (request.available() >= receive_high_water) {
        request.pause_mask |= CURLPAUSE_RECV;
        return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t n = size * count;
    // The buffer is compacted only when everything in it has been read. A partly read buffer keeps
    // its bytes and keeps growing.
    if (request.received_offset == request.received.size()) {
        request.received.clear();
        request.received_offset = 0;
    }
    // As bytes, so that the copy is one block move rather than a loop converting each char.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    request.received.insert(request.received.end(), bytes, bytes + n);
    request.bytes_moved += n;
    request.headers_complete = true;  // a body byte can only follow the final headers
    return n;
}

// Notes the status line and headers of each response; the final response is the first whose
// headers end without announcing an interim (1xx) answer or a redirect that will be followed.
size_t request_object::on_header(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<request_object*>(self);
    const std::size_t n = size * count;
    request.bytes_moved += n;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line starts a new response, after a 1xx answer or a redirect. Headers from
    // earlier responses are dropped, so queries see only the last one.
    if (line.substr(0, 5) == "HTTP/") {
        request.response_status = 0;
        request.response_has_location = false;
        request.response_headers.clear();
        const auto space = line.find(' ');
        // The status is the three characters after the first space, so "HTTP/1.1 404 Not Found"
        // gives 404. A line with no space leaves it at 0.
        if (space != std::string_view::npos)
            request.response_status =
                std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    } else if (line.empty()) {
        const long status = request.response_status;
        const bool interim = status >= 100 && status < 200;
        // A 304 is final even when it has Location, because it is not a redirect curl follows.
        if (!interim && !(request.redirecting() && status != 304)) request.headers_complete = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // The name and value are split at the first colon and trimmed. Lines without a colon are
        // ignored.
        header_line header{std::string(winhttp_arguments::trim_blanks(line.substr(0, colon))),
                           std::string(winhttp_arguments::trim_blanks(line.substr(colon + 1)))};
        if (same_header_name(header.name, "Location")) request.response_has_location = true;
        request.response_headers.push_back(std::move(header));
    }
    return n;
}

// curl calls this after the connection (and any TLS handshake) is made and before the request goes
// out.
int request_object::on_prerequest(void* self, char*, char*, int, int) {
    static_cast<request_object*>(self)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// Builds the URL from the connection and the object name. The port is written only when it differs
// from internet_default_port.
bool request_object::configure() {
    const auto& session = *connection->session;
    std::string url = secure ? "https://" : "http://";
    url += connection->host;
    if (connection->port != internet_default_port) url += ":" + std::to_string(connection->port);
    url += object_name;

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for timeouts, which a multi-threaded program needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Stops curl from folding "/./" and "/../" in the path, so the object name goes out as given.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, curl_buffer_size);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, session.user_agent.c_str());
    // curl follows redirects itself. on_header and redirecting() only track which response is the
    // final one.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
    // Restricting a secure request to https keeps its redirects from falling back to http.
    const char* protocols = secure ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);

    // The default access type sets nothing here, so curl's own proxy handling applies. An empty
    // proxy string turns proxies off entirely.
    if (session.access_type == winhttp_access_type_no_proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else if (session.access_type == winhttp_access_type_named_proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXY, session.proxy_name.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, session.proxy_bypass.c_str());
    }
    // The first of the two variables that is set and non-empty chooses the CA bundle, and it
    // replaces any CA folder.
    for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* bundle = std::getenv(variable);
        if (bundle && *bundle) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
            break;
        }
    }

    // Resolving and connecting (TLS handshake included) share one limit in curl.
    const auto connect_limit = [](int ms) { return ms > 0 ? static_cast<long>(ms) : 0L; };
    // Example: resolve 5000 with connect 60000 gives 65000, and resolve 0 with connect 60000 gives
    // 60000. A connect limit of 0 or less sets 0, which leaves curl's built-in default.
    long set_up = connect_limit(limits.resolve) + connect_limit(limits.connect);
    if (limits.connect <= 0) set_up = 0;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, set_up);

    // curl adds headers WinHTTP does not send; an empty value suppresses them unless the
    // caller set them. The body length travels through curl's own Content-Length.
    bool have_accept = false, have_type = false;
    // Content-Length is left out because send has already turned it into body_length.
    for (const auto& header : headers) {
        if (same_header_name(header.name, "Content-Length")) continue;
        have_accept |= same_header_name(header.name, "Accept");
        have_type |= same_header_name(header.name, "Content-Type");
        const std::string line =
            header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        header_list = curl_slist_append(header_list, line.c_str());
    }
    if (!have_accept) header_list = curl_slist_append(header_list, "Accept:");
    if (!have_type) header_list = curl_slist_append(header_list, "Content-Type:");
    // This removes curl's "Expect: 100-continue", so the body follows the request headers without
    // waiting.
    header_list = curl_slist_append(header_list, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

    // HEAD sends no body and reads none. POST streams the declared length through on_read. Any
    // other method with a body, or PUT, uploads through on_read with that length.
    if (verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (verb == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_length));
    } else if (body_length > 0 || verb == "PUT") {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_length));
    }
    // Any other method name goes on the request line as given, replacing the one curl chose.
    if (verb != "GET" && verb != "HEAD" && verb != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());

    // Each callback gets this object as its user pointer. That is sound because the object lives
    // inside a shared_ptr and is never moved.
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &request_object::on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &request_object::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &request_object::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &request_object::on_prerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    // Adding the handle to the multi handle starts nothing yet; the transfer moves only when drive
    // calls curl_multi_perform.
    return curl_multi_add_handle(multi, easy) == CURLM_OK;
}

bool request_object::fail_from_result() {
    // A refused protocol is a redirect's target (another scheme, or https to http) while a
    // redirect is pending; otherwise it is an answer that is no HTTP at all.
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
        SetLastError(redirecting() ? error_winhttp_redirect_failed
                                   : error_winhttp_invalid_server_response);
    } else {
        SetLastError(error_from_curl(result));
    }
    return false;
}

template <typename Ready>
bool request_object::drive(Ready ready, int inactivity_ms) {
    auto last_activity = clock_type::now();
    std::uint64_t last_moved = bytes_moved;
    // ready() is checked before each step, so a condition that already holds returns true without
    // touching curl.
    while (!ready()) {
        // Checked on every pass, so a close from another thread is seen within one wait of at most
        // 100 ms.
        if (closed) {
            SetLastError(error_winhttp_operation_cancelled);
            return false;
        }
        // If the transfer ends before ready() holds, a clean end counts as success. This lets a
        // write end after the server stops taking the body, and lets a body wait end at the end of
        // the body.
        if (done) return result == CURLE_OK ? true : fail_from_result();
        int running = 0;
        // A multi-level failure is treated as the transfer ending with CURLE_OUT_OF_MEMORY, which
        // the next pass reports.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            done = true;
            continue;
        }
        int queued = 0;
        // Drains every queued message, because this multi handle holds only one transfer.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                result = message->data.result;
            }
        }
        // Checked again before waiting, so a transfer that just moved or ended does not sleep for
        // nothing.
        if (ready() || done) continue;
        const auto now = clock_type::now();
        if (bytes_moved != last_moved) {
            last_moved = bytes_moved;
            last_activity = now;
        }
        int wait_ms = 100;
        if (inactivity_ms > 0) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity).count();
            if (idle >= inactivity_ms) {
                SetLastError(error_winhttp_timeout);
                return false;
            }
            // The wait is shortened so the timeout fires on time. Example: limit 30000 and idle
            // 29950 give a 50 ms wait.
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, inactivity_ms - idle));
        }
        // Returns early when a socket becomes ready, and otherwise after wait_ms.
        curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
    return true;
}

bool request_object::send(const void* optional, dword optional_length, dword total_length) {
    // A Content-Length header overrides total_length, and the last such header wins. A value that
    // is empty, has trailing text or starts with a non-digit is refused.
    body_length = total_length;
    for (const auto& header : headers) {
        if (!same_header_name(header.name, "Content-Length")) continue;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(header.value.c_str(), &end, 10);
        if (header.value.empty() || *end != '\0' || !std::isdigit(header.value[0])) {
            SetLastError(error_invalid_parameter);
            return false;
        }
        body_length = value;
    }
    // The optional data is part of the body, so it cannot be longer than the declared length.
    if (optional_length > body_length) {
        SetLastError(error_invalid_parameter);
        return false;
    }
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) {
        stop();
        SetLastError(error_not_enough_memory);
        return false;
    }
    // The optional data is copied, so the caller's buffer is not needed once send returns.
    if (optional_length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(optional);
        upload.assign(bytes, bytes + optional_length);
    }
    if (!configure()) {
        stop();
        SetLastError(error_not_enough_memory);
        return false;
    }
    // The stage moves before connecting, so even after a failed connect a second
    // WinHttpSendRequest is refused.
    state = stage::sent;
    // Only the set-up limits (curl's connect timeout) apply until the connection stands.
    return drive([this] { return connected; }, 0);
}

bool request_object::write(const std::uint8_t* data, dword size) {
    // The body so far plus the new bytes may not pass the declared length. Example: body_length
    // 10, 6 taken, none waiting, 5 new gives 11, which is refused.
    if (body_taken + (upload.size() - upload_offset) + size > body_length) {
        SetLastError(error_invalid_parameter);
        return false;
    }
    upload.insert(upload.end(), data, data + size);
    // Unpausing lets curl call on_read again for the bytes just added.
    set_pause(pause_mask & ~CURLPAUSE_SEND);
    // A transfer that ended early (the server answered before taking the whole body) has
    // nothing more to take; what it answered is collected by receive_response.
    return drive([this] { return upload.empty(); }, limits.send);
}

bool request_object::receive_response() {
    // Refused while declared body bytes are still unwritten, unless the transfer has already
    // ended.
    if (body_taken + (upload.size() - upload_offset) < body_length && !done) {
        SetLastError(error_winhttp_incorrect_handle_state);  // body not fully written
        return false;
    }
    state = stage::receiving;
    return drive([this] { return headers_complete; }, limits.receive);
}

bool request_object::wait_for_body() {
    // Bytes already buffered are returned without running the transfer.
    if (available() > 0) return true;
    // Reading makes room again, so receiving resumes if on_write had paused it.
    set_pause(pause_mask & ~CURLPAUSE_RECV);
    return drive([this] { return available() > 0; }, limits.receive);
}

std::size_t request_object::take(void* buffer, std::size_t size) {
    // Copies up to `size` bytes and advances the offset. With nothing buffered it copies 0.
    const std::size_t n = std::min(size, available());
    std::memcpy(buffer, received.data() + received_offset, n);
    received_offset += n;
    return n;
}

std::optional<dword> request_object::status_code() const {
    // Stays empty until a status line with a number has been parsed.
    if (response_status <= 0) return std::nullopt;
    return static_cast<dword>(response_status);
}

std::optional<std::uint64_t> request_object::content_length() const {
    for (const auto& header : response_headers) {
        if (!same_header_name(header.name, "Content-Length")) continue;
        // Only the first Content-Length counts. It must start with a digit, since strtoull would
        // otherwise accept blanks or a sign. Trailing text or a value too large for 64 bits also
        // gives nullopt.
        if (header.value.empty() || !std::isdigit(static_cast<unsigned char>(header.value[0])))
            return std::nullopt;
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(header.value.c_str(), &end, 10);
        if (*end != '\0' || errno == ERANGE) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

const std::string* request_object::response_header(std::string_view name) const {
    for (const auto& header : response_headers) {
        // Names are compared with same_header_name, and the first match wins.
        if (same_header_name(header.name, name)) return &header.value;
    }
    return nullptr;
}

// The header a text query asks for; empty for a query that names none.
std::string queried_header_name(dword query, const host::ustring* name) {
    // The query numbers map to fixed names. The custom query uses the caller's name, and empty or
    // unknown queries are refused by query_text_header.
    switch (query) {
        case winhttp_query_content_type:
            return "Content-Type";
        case winhttp_query_last_modified:
            return "Last-Modified";
        case winhttp_query_accept_ranges:
            return "Accept-Ranges";
        case winhttp_query_content_range:
            return "Content-Range";
        case winhttp_query_etag:
            return "ETag";
        case winhttp_query_custom:
            return name ? host::to_utf8(*name) : std::string();
        default:
            return {};
    }
}

// A text query: the header's bytes as UTF-16, one character per byte as WinHTTP reads them
// (header values are ASCII; other bytes keep their value as Latin-1).
win_bool query_text_header(const request_object& request, dword query, const host::ustring* name,
                           void* buffer, dword& buffer_length) {
    const std::string header = queried_header_name(query, name);
    if (header.empty()) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    const std::string* value = request.response_header(header);
    if (!value) {
        SetLastError(error_winhttp_header_not_found);
        return 0;
    }
    // Example: "text/html" is 9 bytes, so needed is (9 + 1) * 2 = 20. On success buffer_length
    // becomes 18, without the terminator.
    const dword needed = static_cast<dword>((value->size() + 1) * sizeof(char16_t));
    // A missing or short buffer reports the size needed and writes nothing.
    if (!buffer || buffer_length < needed) {
        buffer_length = needed;
        SetLastError(error_insufficient_buffer);
        return 0;
    }
    auto* text = static_cast<char16_t*>(buffer);
    for (const char c : *value) *text++ = static_cast<unsigned char>(c);
    *text = 0;
    buffer_length = needed - static_cast<dword>(sizeof(char16_t));
    return 1;
}

std::string narrow(const host::ustring* text) {
    return text ? host::to_utf8(*text) : std::string();
}

// A host for a URL: IPv6 literals in brackets; nullopt for text that names no host.
std::optional<std::string> url_host(const host::ustring& server_name) {
    // A name that contains a colon must parse as an IPv6 address to be used. So "::1" becomes
    // "[::1]", while "host:80" gives nullopt.
    const auto name = winhttp_arguments::host_name(server_name);
    if (!name) return std::nullopt;
    const std::string text = host::to_utf8(*name);
    if (name->find(u':') == host::ustring::npos) return text;
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
    return "[" + text + "]";
}

// The object name as it goes on the request line: a leading "/", and bytes that may not
// appear there raw (controls, blanks, non-ASCII) percent-encoded.
std::string request_target(const std::string& object_name) {
    // Example: "a b" becomes "/a%20b". '%' itself is kept as it is, so names that are already
    // encoded pass unchanged.
    static const char digits[] = "0123456789ABCDEF";
    std::string target = object_name.empty() || object_name.front() != '/' ? "/" : "";
    for (const char c : object_name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            target += '%';
            target += digits[u >> 4];
            target += digits[u & 15];
        } else {
            target += c;
        }
    }
    return target;
}

void init_curl_once() {
    static std::once_flag once;
    // curl_global_init may not run on two threads at once, so call_once makes it run once per
    // process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

hinternet WinHttpOpen(const host::ustring* user_agent, dword access_type,
                      const host::ustring* proxy_name, const host::ustring* proxy_bypass,
                      dword flags) {
    // Every call here blocks, so the asynchronous flag is refused.
    if ((flags & winhttp_flag_async) != 0 ||
        !winhttp_arguments::valid_access_type(access_type, proxy_name)) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    init_curl_once();
    auto session = std::make_shared<session_object>();
    session->user_agent = narrow(user_agent);
    session->access_type = access_type;
    session->proxy_name = narrow(proxy_name);
    session->proxy_bypass = narrow(proxy_bypass);
    return internet_objects().add(session);
}

win_bool WinHttpSetTimeouts(hinternet internet, int resolve_timeout, int connect_timeout,
                            int send_timeout, int receive_timeout) {
    if (!winhttp_arguments::valid_timeouts(resolve_timeout, connect_timeout, send_timeout,
                                           receive_timeout)) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    // Timeouts set on a session reach only requests opened after this call. Those set on a request
    // apply to its later waits, but its connect limit is fixed once send has configured curl.
    // Connection handles are refused with 12018.
    const timeouts limits{resolve_timeout, connect_timeout, send_timeout, receive_timeout};
    const auto object = internet_objects().find(internet);
    if (!object) {
        SetLastError(error_invalid_handle);
        return 0;
    }
    if (auto session = std::dynamic_pointer_cast<session_object>(object)) {
        session->limits = limits;
        return 1;
    }
    if (auto request = std::dynamic_pointer_cast<request_object>(object)) {
        request->limits = limits;
        return 1;
    }
    SetLastError(error_winhttp_incorrect_handle_type);
    return 0;
}

hinternet WinHttpConnect(hinternet session, const host::ustring& server_name,
                         std::uint16_t server_port, dword) {
    auto owner = find_object<session_object>(session);
    if (!owner) return 0;
    // An unusable server name fails here, before any handle is made.
    const auto host = url_host(server_name);
    if (!host) {
        SetLastError(error_winhttp_invalid_url);
        return 0;
    }
    auto connection = std::make_shared<connect_object>();
    connection->session = std::move(owner);
    connection->host = *host;
    connection->port = server_port;
    return internet_objects().add(connection);
}

hinternet WinHttpOpenRequest(hinternet connect, const host::ustring* verb,
                             const host::ustring* object_name, const host::ustring*,
                             const host::ustring*, const host::ustring*, dword flags) {
    auto connection = find_object<connect_object>(connect);
    if (!connection) return 0;
    // A missing or empty verb becomes "GET".
    const std::string method = verb && !verb->empty() ? host::to_utf8(*verb) : "GET";
    if (!winhttp_arguments::valid_verb(method)) {  // it goes on the request line as it is
        SetLastError(error_invalid_parameter);
        return 0;
    }
    auto request = std::make_shared<request_object>();
    // The session's timeouts are copied now, so a later WinHttpSetTimeouts on the session leaves
    // this request alone.
    request->limits = connection->session->limits;
    request->connection = std::move(connection);
    request->verb = method;
    request->object_name = request_target(narrow(object_name));
    request->secure = (flags & winhttp_flag_secure) != 0;
    return internet_objects().add(request);
}

win_bool WinHttpAddRequestHeaders(hinternet request, const host::ustring& headers, dword length,
                                  dword modifiers) {
    auto target = find_object<request_object>(request);
    if (!target) return 0;
    // Headers can change only before send, because configure builds curl's header list from them
    // then.
    if (target->state != request_object::stage::created) {
        SetLastError(error_winhttp_incorrect_handle_state);
        return 0;
    }
    auto lines = winhttp_arguments::header_lines(headers, length);
    if (!lines) {
        SetLastError(error_invalid_parameter);
        return 0;
    }

    auto& list = target->headers;
    for (auto& line : *lines) {
        const auto existing = std::find_if(list.begin(), list.end(), [&](const header_line& h) {
            return same_header_name(h.name, line.name);
        });
        const bool found = existing != list.end();
        // add_if_new refuses the whole call at the first name already present. Lines processed
        // before it stay added.
        if ((modifiers & winhttp_addreq_flag_add_if_new) != 0) {
            if (found) {
                SetLastError(error_winhttp_header_already_exists);
                return 0;
            }
            list.push_back(std::move(line));
        } else if ((modifiers & winhttp_addreq_flag_replace) != 0) {
            if (found) {
                // With replace, an empty value deletes the first header of that name. A new name
                // is added only when add is also given, and then only with a value.
                if (line.value.empty()) {
                    list.erase(existing);
                } else {
                    existing->value = std::move(line.value);
                }
            } else if ((modifiers & winhttp_addreq_flag_add) != 0) {
                if (!line.value.empty()) list.push_back(std::move(line));
            } else {
                SetLastError(error_winhttp_header_not_found);
                return 0;
            }
        } else if (found && (modifiers & winhttp_addreq_flag_coalesce_with_comma) != 0) {
            // Coalescing joins the value onto the first existing header, so "a" plus "b" gives "a,
            // b".
            existing->value += ", " + line.value;
        } else {
            // With no modifier that applies, a repeated name becomes a second header line.
            list.push_back(std::move(line));
        }
    }
    return 1;
}

win_bool WinHttpSendRequest(hinternet request, const host::ustring* headers, dword headers_length,
                            const void* optional, dword optional_length, dword total_length,
                            std::uintptr_t) {
    auto target = find_object<request_object>(request);
    if (!target) return 0;
    if (target->state != request_object::stage::created) {
        SetLastError(error_winhttp_incorrect_handle_state);
        return 0;
    }
    // Headers passed here replace same-named ones or are added, as add and replace together do.
    if (headers && !headers->empty() &&
        !WinHttpAddRequestHeaders(request, *headers, headers_length,
                                  winhttp_addreq_flag_add | winhttp_addreq_flag_replace))
        return 0;
    if (optional_length > 0 && !optional) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    // The declared length is at least the optional data, so a total of 0 with 5 optional bytes
    // declares 5.
    return target->send(optional, optional_length, std::max(total_length, optional_length)) ? 1 : 0;
}

win_bool WinHttpWriteData(hinternet request, const void* buffer, dword bytes_to_write,
                          dword& bytes_written) {
    // Cleared first, so every failure reports 0 bytes written.
    bytes_written = 0;
    auto target = find_object<request_object>(request);
    if (!target) return 0;
    if (target->state != request_object::stage::sent || (bytes_to_write > 0 && !buffer)) {
        SetLastError(target->state != request_object::stage::sent
                         ? error_winhttp_incorrect_handle_state
                         : error_invalid_parameter);
        return 0;
    }
    if (!target->write(static_cast<const std::uint8_t*>(buffer), bytes_to_write)) return 0;
    bytes_written = bytes_to_write;
    return 1;
}

win_bool WinHttpReceiveResponse(hinternet request, std::uintptr_t) {
    auto target = find_object<request_object>(request);
    if (!target) return 0;
    if (target->state != request_object::stage::sent) {
        SetLastError(error_winhttp_incorrect_handle_state);
        return 0;
    }
    // The stage becomes receiving before the wait, so a failed wait still allows queries and
    // reads.
    return target->receive_response() ? 1 : 0;
}

win_bool WinHttpQueryDataAvailable(hinternet request, dword& bytes_available) {
    auto target = find_object<request_object>(request);
    if (!target) return 0;
    if (target->state != request_object::stage::receiving) {
        SetLastError(error_winhttp_incorrect_handle_state);
        return 0;
    }
    // After the end of the body this succeeds with 0, which is how a caller sees the body is
    // finished.
    if (!target->wait_for_body()) return 0;
    // The result is capped to 32 bits, although the buffer stays far below that.
    bytes_available = static_cast<dword>(std::min<std::size_t>(target->available(), 0xFFFFFFFFu));
    return 1;
}

win_bool WinHttpReadData(hinternet request, void* buffer, dword bytes_to_read, dword& bytes_read) {
    bytes_read = 0;
    auto target = find_object<request_object>(request);
    if (!target) return 0;
    if (target->state != request_object::stage::receiving || (bytes_to_read > 0 && !buffer)) {
        SetLastError(target->state != request_object::stage::receiving
                         ? error_winhttp_incorrect_handle_state
                         : error_invalid_parameter);
        return 0;
    }
    // A zero-byte read succeeds without waiting.
    if (bytes_to_read == 0) return 1;
    if (!target->wait_for_body()) return 0;
    // This may return fewer bytes than asked for. It returns 0 only once the body has ended.
    bytes_read = static_cast<dword>(target->take(buffer, bytes_to_read));
    return 1;
}

win_bool WinHttpQueryHeaders(hinternet request, dword info_level, const host::ustring* name,
                             void* buffer, dword& buffer_length, dword*) {
    auto target = find_object<request_object>(request);
    if (!target) return 0;
    if (target->state != request_object::stage::receiving) {
        SetLastError(error_winhttp_incorrect_handle_state);
        return 0;
    }
    // The low 16 bits choose the header, and the high bits are modifier flags.
    const dword query = info_level & 0xFFFF;
    const bool wide = (info_level & winhttp_query_flag_number64) != 0;
    if ((info_level & (winhttp_query_flag_number | winhttp_query_flag_number64)) == 0)
        return query_text_header(*target, query, name, buffer, buffer_length);
    if (query != winhttp_query_status_code && query != winhttp_query_content_length) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    // The buffer size is checked before the value is looked up, so a short buffer reports the
    // needed size even when the header is absent.
    const dword size = wide ? sizeof(std::uint64_t) : sizeof(dword);
    if (!buffer || buffer_length < size) {
        buffer_length = size;
        SetLastError(error_insufficient_buffer);
        return 0;
    }
    const std::optional<std::uint64_t> value =
        query == winhttp_query_status_code ? std::optional<std::uint64_t>(target->status_code())
                                           : target->content_length();
    // A 32-bit query refuses a length above 0xFFFFFFFF and reports it as header-not-found.
    if (!value || (!wide && *value > 0xFFFFFFFFu)) {
        SetLastError(error_winhttp_header_not_found);
        return 0;
    }
    if (wide) {
        const std::uint64_t number = *value;
        std::memcpy(buffer, &number, size);
    } else {
        const auto number = static_cast<dword>(*value);
        std::memcpy(buffer, &number, size);
    }
    buffer_length = size;
    return 1;
}

win_bool WinHttpCloseHandle(hinternet internet) {
    // Taking the handle out of the table does not end the object. A call running on it, or a child
    // handle, keeps its own reference, and the last one to let go frees it.
    const auto object = internet_objects().remove(internet);
    if (!object) {
        SetLastError(error_invalid_handle);
        return 0;
    }
    // Only requests have a call to interrupt. Closing a session or connection leaves the handles
    // under it working.
    if (const auto request = std::dynamic_pointer_cast<request_object>(object)) request->abort();
    return 1;
}

}  // namespace platform
