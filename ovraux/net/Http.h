// The one HTTP client of the auxiliary service, over libcurl.
//
// Every transfer verifies the server's certificate and host name against the system store and
// the extra CA file of the settings; nothing turns that off. Connections take at most the
// connect time-out and a transfer that stalls for the low-speed time is given up, so a stuck
// server cannot hold a caller for ever. Without a proxy of its own a request goes direct:
// proxies named by the environment are never used. Only http and https are spoken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ovraux/net/NetSettings.h"

namespace AuxNet {

struct FormPart {
    std::string name;
    std::string value;
    // Not empty: the part's contents are this file, sent with its last component as file name;
    // value is then unused.
    std::string file {};
};

struct HttpRequest {
    std::string url;
    // HTTP/1.0, each request over a connection of its own.
    bool http10 = false;
    // Not empty: a multipart form POST with one part per entry, in order; else a GET.
    std::vector<FormPart> form;
    // Set: a POST of exactly these bytes (application/x-www-form-urlencoded); form is unused.
    std::optional<std::string> postBody;
    // "host:port" of an HTTP proxy; empty: direct.
    std::string proxy;
    // Sent to the proxy when the user name is not empty (basic authentication).
    std::string proxyUser;
    std::string proxyPassword;
    std::string userAgent;
    // Extra header lines ("Name: value").
    std::vector<std::string> headers;
    // Called once the headers of the final answer are in, before its body, with its status;
    // false ends the transfer as failed.
    std::function<bool(long status)> answered;
    // Receives the body block by block; false ends the transfer as failed.
    std::function<bool(const char* data, std::size_t size)> body;
    // Set by another thread: the transfer ends as failed within a second, even while the
    // server sends nothing.
    const std::atomic<bool>* stop = nullptr;
    // Not 0: the whole transfer, connection included, ends as failed (HttpResult::tooSlow)
    // after this many seconds, and once `rateGraceSeconds` have passed it must have moved at
    // least `minMeanBytesPerSecond` a second on average since its start, so a server that
    // trickles its answer cannot hold the caller.
    long totalSeconds = 0;
    std::int64_t minMeanBytesPerSecond = 0;
    long rateGraceSeconds = 0;
    // Called as bytes go out (upload total, upload now) and at least once a second; false
    // abandons the transfer (HttpResult::aborted).
    std::function<bool(std::int64_t total, std::int64_t now)> uploadProgress;
};

struct HttpResult {
    bool transferred = false;  // the transfer ran to its end without a transport error
    long status = 0;  // the HTTP status of the last answer, 0 when none came
    std::string error;  // libcurl's text when not transferred
    bool aborted = false;  // uploadProgress abandoned the transfer
    bool tooSlow = false;  // the total time or the mean rate bound ended it
    bool Success() const { return transferred && status >= 200 && status < 300; }
};

HttpResult Perform(const HttpRequest& request, const NetSettings& settings);

}  // namespace AuxNet
