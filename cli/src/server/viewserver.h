#pragma once
// The HTTP server of `railmeas view`: the page and the night's data on the
// loopback only, to the holder of the token it was started with.
//
// Every request must name the server's own address in its Host header (so a
// page of another site whose name was made to point at 127.0.0.1 is
// refused), and carry the token, in the address (?token=) or in the cookie
// the page's first load sets. The page's own paths and the data interface
// are all there is: any other path is 404, and no file is ever read for a
// request. Requests are answered by a pool of threads: a long one does not
// hold up the others.

#include "nightstore.h"

#include <cstdint>
#include <memory>
#include <string>

namespace railmeas {

// The page the server hands out: its HTML, which loads its script and its
// style from /page.js and /page.css, beside the data interface.
struct ViewPage
{
    std::string html;
    std::string script;
    std::string style;
};

// A new random token: 128 bits as 32 hexadecimal digits, from the
// system's random source.
std::string newViewToken();

// Whether two texts are equal, in a time that depends on their lengths only.
bool sameText(const std::string& a, const std::string& b);

class ViewServer
{
public:
    // Binds 127.0.0.1:port (0: a free one) at once; DataError when it cannot.
    ViewServer(const NightStore& store, ViewPage page, std::uint16_t port, std::string token);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    std::uint16_t port() const;
    // http://127.0.0.1:PORT/?token=TOKEN
    std::string address() const;

    void start();
    // Closes the port, then ends the connections and waits for their threads.
    void stop();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace railmeas
