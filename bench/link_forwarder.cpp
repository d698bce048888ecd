// tornavel_link_forwarder: a slow link between a client and a Firebird server, for the link
// benchmark (scripts/bench-link). It listens on 127.0.0.1, forwards every connection to the
// server, holds every piece of data it reads for a fixed time in each direction before it
// writes it on, and counts the round trips: the times the client sent again after the server
// had answered (a client that sends several packets before it waits counts once).
//
//   tornavel_link_forwarder --listen <port> --to <host>:<port> --delay <ms> [--counts <file>]
//
// With --counts, each connection that ends appends one line to the file: "<round trips>
// <octets to the server> <octets to the client>". It runs until it is killed.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One direction's data waiting for its time: written on in the order it was read.
class DelayLine {
public:
    void push(Clock::time_point due, std::vector<char> data) {
        const std::lock_guard lock(m_mutex);
        m_pieces.push_back({due, std::move(data)});
        m_changed.notify_one();
    }

    void close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_one();
    }

    // The next piece once its time has come; none when the line was closed and is empty.
    bool pop(std::vector<char>& data) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed || !m_pieces.empty(); });
        if (m_pieces.empty()) return false;
        const Clock::time_point due = m_pieces.front().due;
        lock.unlock();
        std::this_thread::sleep_until(due);
        lock.lock();
        data = std::move(m_pieces.front().data);
        m_pieces.pop_front();
        return true;
    }

private:
    struct Piece {
        Clock::time_point due;
        std::vector<char> data;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_pieces;
    bool m_closed = false;
};

struct Options {
    int listenPort = 0;
    std::string host;
    std::string port;
    std::chrono::milliseconds delay{0};
    std::string countsFile;
};

// Who spoke last on a connection: a send by the client after the server's answer is a round
// trip.
struct Conversation {
    std::mutex mutex;
    bool serverSpokeLast = true;
    long roundTrips = 0;
    long toServer = 0;
    long toClient = 0;

    void heard(bool fromClient, long octets) {
        const std::lock_guard lock(mutex);
        if (fromClient) {
            if (serverSpokeLast) ++roundTrips;
            serverSpokeLast = false;
            toServer += octets;
        } else {
            serverSpokeLast = true;
            toClient += octets;
        }
    }
};

std::mutex countsMutex;

bool writeAll(int socket, const std::vector<char>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written =
            ::send(socket, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads from one side into the delay line until that side ends, then closes the line.
void readSide(int from, DelayLine& line, Conversation& conversation, bool fromClient,
              std::chrono::milliseconds delay) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        conversation.heard(fromClient, got);
        line.push(Clock::now() + delay, std::vector<char>(buffer.begin(), buffer.begin() + got));
    }
    line.close();
}

// Writes the delay line's pieces to the other side when their time comes; at its end, ends
// that side's sending too, so the peer sees the close after the last piece.
void writeSide(int to, DelayLine& line) {
    std::vector<char> data;
    while (line.pop(data)) {
        if (!writeAll(to, data)) break;
    }
    ::shutdown(to, SHUT_WR);
}

int connectTo(const Options& options) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found) != 0) return -1;
    int socket = -1;
    for (addrinfo* a = found; a != nullptr && socket < 0; a = a->ai_next) {
        socket = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (socket >= 0 && ::connect(socket, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(socket);
            socket = -1;
        }
    }
    ::freeaddrinfo(found);
    return socket;
}

void noDelay(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void serve(int client, const Options& options) {
    const int server = connectTo(options);
    if (server < 0) {
        ::close(client);
        return;
    }
    noDelay(client);
    noDelay(server);
    Conversation conversation;
    DelayLine up;
    DelayLine down;
    std::thread upReader(readSide, client, std::ref(up), std::ref(conversation), true,
                         options.delay);
    std::thread downReader(readSide, server, std::ref(down), std::ref(conversation), false,
                           options.delay);
    std::thread upWriter(writeSide, server, std::ref(up));
    std::thread downWriter(writeSide, client, std::ref(down));
    upReader.join();
    upWriter.join();
    downReader.join();
    downWriter.join();
    ::close(client);
    ::close(server);
    if (!options.countsFile.empty()) {
        const std::lock_guard lock(countsMutex);
        if (std::FILE* file = std::fopen(options.countsFile.c_str(), "a")) {
            std::fprintf(file, "%ld %ld %ld\n", conversation.roundTrips, conversation.toServer,
                         conversation.toClient);
            std::fclose(file);
        }
    }
}

[[noreturn]] void usage() {
    std::cerr << "usage: tornavel_link_forwarder --listen <port> --to <host>:<port> --delay <ms>"
                 " [--counts <file>]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    bool haveTarget = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) usage();
        const std::string value = argv[++i];
        if (name == "--listen") {
            options.listenPort = std::atoi(value.c_str());
        } else if (name == "--to") {
            const std::size_t colon = value.rfind(':');
            if (colon == std::string::npos) usage();
            options.host = value.substr(0, colon);
            options.port = value.substr(colon + 1);
            haveTarget = true;
        } else if (name == "--delay") {
            options.delay = std::chrono::milliseconds(std::atoi(value.c_str()));
        } else if (name == "--counts") {
            options.countsFile = value;
        } else {
            usage();
        }
    }
    if (options.listenPort <= 0 || !haveTarget) usage();
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("tornavel_link_forwarder: listen");
        return 1;
    }
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::thread(serve, client, options).detach();
    }
}
