// startup_probe TITLE PROGRAM [ARGUMENT...]: starts PROGRAM on the X server
// in DISPLAY and prints, on one line, the milliseconds from exec to the
// mapping of its window titled TITLE, and its resident memory in KiB 500 ms
// later: "startup_ms=<ms> rss_kib=<KiB>". Then ends the program.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string windowName(xcb_connection_t *connection, xcb_window_t window)
{
    // The length is counted in units of four bytes, so at most 1024 bytes of the title are
    // fetched.
    auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::string name;
    // There is no reply where the request fails, as when the window is already gone; the name then
    // stays empty.
    if (reply) {
        // The value has no terminating zero, so its length has to be passed along.
        name.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                    size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return name;
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_probe TITLE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const std::string title = argv[1];
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "startup_probe: cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // Requests wait in a buffer until flushed; unsent, this one could reach the server after the
    // program had mapped its window, and the mapping would go unreported.
    xcb_flush(connection);

    // Read before the fork, so the figure includes creating the process as well as the exec.
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The array from argv[2] on ends with the null pointer that closes argv, as execv needs.
        // The path is used as given, without a search of PATH.
        execv(argv[2], argv + 2);
        std::perror("startup_probe: exec");
        // Leaves without running the exit handlers copied from the parent.
        _exit(127);
    }

    double startupMs = -1;
    // A null event means the connection has failed; startupMs then stays -1 and the exit status is
    // 1.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The top bit only marks an event sent by another client, so it is masked off before
        // comparing.
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
        std::free(event);
        // Asking for the name is a round trip to the server, and the time taken below includes it.
        if (mapped && windowName(connection, window) == title) {
            startupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Has to come before the kill, since an ended process has no resident memory to report.
    const long rss = residentKiB(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    xcb_disconnect(connection);
    std::printf("startup_ms=%.2f rss_kib=%ld\n", startupMs, rss);
    return startupMs < 0 ? 1 : 0;
}
