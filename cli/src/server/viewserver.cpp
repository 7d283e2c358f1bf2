/*
 * Serves the night's data and its page over HTTP to the same machine only. The constructor binds
 * the loopback socket and derives the port, host names and cookie name from it, and start() then
 * lets the Poco server take connections. For each request the factory makes a handler that checks
 * host, method, address and token in that order before it picks a page text or asks the NightStore
 * for JSON. Refusals are thrown as RequestError and become JSON errors in one place. The handlers
 * share one State, which they only read, so no lock is needed here.
 */
#include "viewserver.h"

#include "clierrors.h"

#include <nlohmann/json.hpp>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace railmeas {

using Poco::Net::HTTPResponse;

// Returns 32 lowercase hex digits made from 16 random bytes, so the token needs no escaping in an
// address or a cookie.
std::string newViewToken()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // carries on from what it already got.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw DataError(std::string("no random token could be made: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    std::string token;
    for (const unsigned char b : bytes) {
        // High half first: the byte 167 (0xa7) gives 10 and 7, so "a7".
        token += "0123456789abcdef"[b >> 4];
        token += "0123456789abcdef"[b & 15];
    }
    return token;
}

// Compares without stopping at the first difference, so the time taken does not tell how many
// leading characters were right. Only a different length returns early.
bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the XOR of each pair: one unequal pair leaves a bit set for good. volatile keeps the
    // compiler from cutting the loop short.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

struct ViewServer::State
{
    // Held by reference, so the store has to outlive the server.
    const NightStore& store;
    ViewPage page;
    std::string token;
    std::string cookieName;
    std::uint16_t port = 0;
    std::string hosts[2]; // "127.0.0.1:PORT", "localhost:PORT"
    Poco::Net::ServerSocket socket;
    // Every thread the server may use is there from the start.
    Poco::ThreadPool pool{32, 32, 60};
    // Declared after the socket and the pool it uses, so it is destroyed before them.
    std::unique_ptr<Poco::Net::HTTPServer> server;
    bool started = false;

    State(const NightStore& s, ViewPage p, std::string t) : store(s), page(std::move(p)), token(std::move(t)) {}
};

namespace {

// What every answer carries: no guessing of types, nothing from elsewhere,
// no address (with its token) handed on, nothing kept by caches.
void secureHeaders(HTTPResponse& response)
{
    response.set("X-Content-Type-Options", "nosniff");
    // Scripts and styles load only from this server and inline ones do not run, so the page's html
    // has to take them from /page.js and /page.css.
    response.set("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
                 "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    response.set("Referrer-Policy", "no-referrer");
    response.set("X-Frame-Options", "DENY");
    response.set("Cache-Control", "no-store");
}

void send(Poco::Net::HTTPServerResponse& response, HTTPResponse::HTTPStatus status, const std::string& type,
          const std::string& body)
{
    secureHeaders(response);
    response.setStatusAndReason(status);
    response.setContentType(type);
    response.setContentLength(static_cast<std::streamsize>(body.size()));
    response.sendBuffer(body.data(), body.size());
}

// A message may quote bytes that are not valid UTF-8, on which a plain dump() would throw; here
// they are replaced instead.
void sendError(Poco::Net::HTTPServerResponse& response, int status, const std::string& message)
{
    nlohmann::json j;
    j["error"] = message;
    send(response, static_cast<HTTPResponse::HTTPStatus>(status), "application/json",
         j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

class Handler final : public Poco::Net::HTTPRequestHandler
{
public:
    explicit Handler(const ViewServer::State& state) : m_state(state) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        try {
            answer(request, response);
        } catch (const RequestError& e) {
            // Has to come before the std::exception handler: RequestError derives from it, and a
            // 409 from the store would otherwise go out as 500.
            sendError(response, e.status(), e.what());
        } catch (const std::exception& e) {
            // Once the header is out, a second answer can no longer be sent on this response.
            if (!response.sent())
                sendError(response, 500, e.what());
        }
    }

private:
    void answer(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
    {
        // The match is exact and includes the port. A request that reached this socket through
        // another host name carries that name here and gets 403.
        const std::string host = request.get("Host", "");
        if (!sameText(host, m_state.hosts[0]) && !sameText(host, m_state.hosts[1]))
            throw RequestError(403, "this server answers requests to " + m_state.hosts[0] + " only");
        if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET) {
            // Stays on the response object, so the 405 that sendError sends still carries it.
            response.set("Allow", "GET");
            throw RequestError(405, "only GET is answered");
        }
        Poco::URI uri;
        QueryParameters query;
        try {
            uri = Poco::URI(request.getURI());
            query = uri.getQueryParameters();
        } catch (const Poco::Exception&) {
            throw RequestError(400, "the address cannot be read");
        }
        // With several token parameters the last one counts; a missing or empty one falls back to
        // the cookie.
        std::string given;
        for (const auto& [key, value] : query)
            if (key == "token")
                given = value;
        bool fromAddress = !given.empty();
        if (!fromAddress) {
            Poco::Net::NameValueCollection cookies;
            request.getCookies(cookies);
            given = cookies.get(m_state.cookieName, "");
        }
        if (!sameText(given, m_state.token))
            throw RequestError(403, "this address needs the token: open the address railmeas view printed");
        // The store gets the query without the token, which is no parameter of its own.
        std::erase_if(query, [](const auto& kv) { return kv.first == "token"; });

        const std::string& path = uri.getPath();
        const NightStore& store = m_state.store;
        if (path == "/") {
            // Opening the page with the token in the address leaves it in a cookie, so the page's
            // later requests for script, style and data need no token in theirs.
            if (fromAddress)
                response.set("Set-Cookie",
                             m_state.cookieName + "=" + m_state.token + "; Path=/; HttpOnly; SameSite=Strict");
            send(response, HTTPResponse::HTTP_OK, "text/html; charset=utf-8", m_state.page.html);
        } else if (path == "/page.js") {
            send(response, HTTPResponse::HTTP_OK, "text/javascript; charset=utf-8", m_state.page.script);
        } else if (path == "/page.css") {
            send(response, HTTPResponse::HTTP_OK, "text/css; charset=utf-8", m_state.page.style);
        } else if (path == "/api/recordings") {
            send(response, HTTPResponse::HTTP_OK, "application/json", store.recordingsJson());
        } else if (path == "/api/samples") {
            send(response, HTTPResponse::HTTP_OK, "application/json", store.samplesJson(query));
        } else if (path == "/api/findings") {
            send(response, HTTPResponse::HTTP_OK, "application/json", store.findingsJson(query));
        } else if (path == "/api/supports") {
            send(response, HTTPResponse::HTTP_OK, "application/json", store.supportsJson(query));
        } else if (path == "/api/place") {
            send(response, HTTPResponse::HTTP_OK, "application/json", store.placeJson(query));
        } else {
            throw RequestError(404, "no such page; the page is /, the data under /api/");
        }
    }

    const ViewServer::State& m_state;
};

class Factory final : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit Factory(const ViewServer::State& state) : m_state(state) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // The Poco server deletes the handler after the request.
        return new Handler(m_state);
    }

private:
    const ViewServer::State& m_state;
};

} // namespace

ViewServer::ViewServer(const NightStore& store, ViewPage page, std::uint16_t port, std::string token)
    : m_state(std::make_unique<State>(store, std::move(page), std::move(token)))
{
    try {
        m_state->socket.bind(Poco::Net::SocketAddress("127.0.0.1", port), false);
        m_state->socket.listen(64);
    } catch (const Poco::Exception& e) {
        throw DataError("127.0.0.1:" + std::to_string(port) + " cannot be listened on: " + e.displayText() +
                        (port ? "; choose another --port, or 0 for a free one" : ""));
    }
    // Read back from the socket because port 0 lets the system choose. The cookie name and the
    // hosts need the real number, so they are set only after this.
    m_state->port = m_state->socket.address().port();
    // Browsers do not separate cookies by port, so the port in the name keeps two servers on one
    // machine from overwriting each other's token.
    m_state->cookieName = "railmeas_view_" + std::to_string(m_state->port);
    m_state->hosts[0] = "127.0.0.1:" + std::to_string(m_state->port);
    m_state->hosts[1] = "localhost:" + std::to_string(m_state->port);
    auto* params = new Poco::Net::HTTPServerParams;
    // As many as the pool holds; further connections wait in the queue.
    params->setMaxThreads(32);
    params->setMaxQueued(256);
    params->setTimeout(Poco::Timespan(10, 0));
    params->setKeepAlive(true);
    // An idle kept-alive connection occupies a thread, so it is let go after 10 seconds.
    params->setKeepAliveTimeout(Poco::Timespan(10, 0));
    // The server takes over the factory and the parameters. The factory keeps a reference to the
    // State, which lives on the heap and so stays at one place.
    m_state->server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*m_state), m_state->pool, m_state->socket,
                                                              params);
}

ViewServer::~ViewServer()
{
    stop();
}

std::uint16_t ViewServer::port() const
{
    return m_state->port;
}

// Uses the first of the accepted hosts, so the address passes the host check. It contains the
// token and alone gives access.
std::string ViewServer::address() const
{
    return "http://" + m_state->hosts[0] + "/?token=" + m_state->token;
}

void ViewServer::start()
{
    m_state->server->start();
    m_state->started = true;
}

// Can be called again, as the destructor does after an explicit stop: started guards stopAll.
void ViewServer::stop()
{
    if (!m_state || !m_state->server)
        return;
    if (m_state->started) {
        // true also ends connections still open instead of leaving them to run out; joinAll below
        // then waits for their threads, which use the State.
        m_state->server->stopAll(true);
        m_state->started = false;
    }
    m_state->socket.close();
    m_state->pool.joinAll();
}

} // namespace railmeas
