#include "devices.h"
#include "report.h"

#include <libtelnet.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned char comPortOption = 44;
constexpr unsigned char serverOffset = 100;
// How much echo may wait for a client that does not read, before the device
// stops reading from it too.
constexpr size_t backlogLimit = 1 << 20;

// The line as a real UART holds it.
struct LineState
{
    uint32_t baud = 9600;
    unsigned dataBits = 8;
    char parity = 'N';
    unsigned stopBits = 1;
    bool dtr = false;
    bool rts = false;
};

// One client's connection: what it sent is echoed; over RFC 2217 the
// settings and modem lines are kept and confirmed.
class Session
{
public:
    Session(int fd, bool rfc2217, LineState &line)
        : m_fd(fd)
        , m_line(line)
    {
        static const telnet_telopt_t options[] = {
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {comPortOption, TELNET_WONT, TELNET_DO},
            {-1, 0, 0},
        };
        if (rfc2217)
            m_telnet = telnet_init(options, &Session::handleEvent, 0, this);
    }
    ~Session()
    {
        if (m_telnet)
            telnet_free(m_telnet);
        ::close(m_fd);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int fd() const { return m_fd; }
    bool wantsToWrite() const { return !m_backlog.empty(); }
    bool canTakeMore() const { return m_backlog.size() < backlogLimit; }

    // False once the client has gone.
    bool readFromClient()
    {
        unsigned char buffer[65536];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (got < 0)
            return true;
        if (m_telnet) {
            telnet_recv(m_telnet, reinterpret_cast<const char *>(buffer), size_t(got));
            reportSettingsGiven();
        } else {
            echo(buffer, size_t(got));
        }
        return true;
    }

    bool writeToClient()
    {
        const ssize_t sent = ::send(m_fd, m_backlog.data(), m_backlog.size(), MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EINTR;
        m_backlog.erase(0, size_t(sent));
        return true;
    }

private:
    void echo(const unsigned char *bytes, size_t count)
    {
        Report::received(bytes, count);
        if (m_telnet)
            telnet_send(m_telnet, reinterpret_cast<const char *>(bytes), count);
        else
            m_backlog.append(reinterpret_cast<const char *>(bytes), count);
    }

    static void handleEvent(telnet_t *, telnet_event_t *event, void *self)
    {
        static_cast<Session *>(self)->handle(*event);
    }

    void handle(const telnet_event_t &event)
    {
        switch (event.type) {
        case TELNET_EV_DATA:
            echo(reinterpret_cast<const unsigned char *>(event.data.buffer), event.data.size);
            break;
        case TELNET_EV_SEND:
            m_backlog.append(event.data.buffer, event.data.size);
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event.sub.telopt == comPortOption && event.sub.size >= 2)
                handleComPort(reinterpret_cast<const unsigned char *>(event.sub.buffer), event.sub.size);
            break;
        default:
            break;
        }
    }

    // Each setting is taken and confirmed with the value now in force.
    void handleComPort(const unsigned char *sub, size_t size)
    {
        const unsigned char command = sub[0];
        const unsigned char value = sub[1];
        std::string answer(1, char(command + serverOffset));
        m_settingsGiven = m_settingsGiven || (command >= 1 && command <= 4);
        switch (command) {
        case 1: // SET-BAUDRATE
            if (size == 5) {
                const uint32_t baud = uint32_t(sub[1]) << 24 | uint32_t(sub[2]) << 16 | uint32_t(sub[3]) << 8 | sub[4];
                if (baud != 0)
                    m_line.baud = baud;
            }
            for (int shift = 24; shift >= 0; shift -= 8)
                answer += char((m_line.baud >> shift) & 0xFF);
            break;
        case 2: // SET-DATASIZE
            if (value >= 5 && value <= 8)
                m_line.dataBits = value;
            answer += char(m_line.dataBits);
            break;
        case 3: // SET-PARITY: 1 none, 2 odd, 3 even, 4 mark, 5 space
            if (value >= 1 && value <= 5)
                m_line.parity = "NOEMS"[value - 1];
            answer += char(std::string("NOEMS").find(m_line.parity) + 1);
            break;
        case 4: // SET-STOPSIZE: 1, 2, 3 (1.5)
            if (value >= 1 && value <= 2)
                m_line.stopBits = value;
            answer += char(m_line.stopBits);
            break;
        case 5: // SET-CONTROL
            answer += char(control(value));
            break;
        case 10: // SET-LINESTATE-MASK
        case 11: // SET-MODEMSTATE-MASK
        case 12: // PURGE-DATA: nothing waits to be purged
            answer += char(value);
            break;
        default:
            return; // notifications and masks: nothing to confirm
        }
        telnet_subnegotiation(m_telnet, comPortOption, answer.data(), answer.size());
    }

    unsigned char control(unsigned char value)
    {
        reportSettingsGiven(); // settings given before a line are reported before it
        switch (value) {
        case 8: case 9:
            m_line.dtr = value == 8;
            Report::line(m_line.dtr ? "DTR on" : "DTR off");
            return value;
        case 11: case 12:
            m_line.rts = value == 11;
            Report::line(m_line.rts ? "RTS on" : "RTS off");
            return value;
        case 7: // DTR state?
            return m_line.dtr ? 8 : 9;
        case 10: // RTS state?
            return m_line.rts ? 11 : 12;
        default:
            return 1; // flow control: none, whatever was asked
        }
    }

    // One line for the settings given in one read, however many there were.
    void reportSettingsGiven()
    {
        if (!std::exchange(m_settingsGiven, false))
            return;
        Report::line("baud " + std::to_string(m_line.baud) + " " + std::to_string(m_line.dataBits) + m_line.parity
                     + std::to_string(m_line.stopBits));
    }

    int m_fd;
    LineState &m_line;
    telnet_t *m_telnet = nullptr;
    std::string m_backlog;
    bool m_settingsGiven = false;
};

int listenOnLoopback(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

unsigned short boundPort(int fd)
{
    sockaddr_in address {};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

// A device takes one client at a time; a second is told so and let go.
void turnAway(int fd)
{
    static const char busy[] = "Port already in use\r\n";
    ::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL);
    ::close(fd);
    Report::line("turned a second client away");
}

} // namespace

int runNetworkDevice(unsigned short port, bool rfc2217)
{
    const int listener = listenOnLoopback(port);
    if (listener < 0)
        return Report::failure("cannot listen on 127.0.0.1");
    Report::line(std::to_string(boundPort(listener)));

    LineState line;
    Session *session = nullptr;
    while (!stopRequested()) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {-1, 0, 0}};
        if (session) {
            watched[1].fd = session->fd();
            watched[1].events = short((session->canTakeMore() ? POLLIN : 0) | (session->wantsToWrite() ? POLLOUT : 0));
        }
        if (::poll(watched, session ? 2 : 1, 200) <= 0)
            continue;
        // The client's end is seen before a new client is let in: a client
        // that closes and at once connects again finds the device free.
        if (session) {
            bool alive = true;
            if (watched[1].revents & POLLOUT)
                alive = session->writeToClient();
            if (alive && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)))
                alive = session->readFromClient();
            if (!alive) {
                delete session;
                session = nullptr;
                Report::line("disconnected");
            }
        }
        if (watched[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0 && session) {
                turnAway(client);
            } else if (client >= 0) {
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                session = new Session(client, rfc2217, line);
                Report::line("connected");
            }
        }
    }
    // What the client was sent goes out before the device goes, for a moment at most.
    for (int tries = 0; session && session->wantsToWrite() && tries < 100; ++tries) {
        pollfd room {session->fd(), POLLOUT, 0};
        if (::poll(&room, 1, 10) > 0 && !session->writeToClient())
            break;
    }
    delete session;
    ::close(listener);
    return 0;
}
