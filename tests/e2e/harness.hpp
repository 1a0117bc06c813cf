// End-to-end harness: starts the real program under the test display and looks at its windows
// as the window manager and the user see them (X11 properties), its output and its exit code.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A fresh HOME with its own XDG folders, removed at the end.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return m_path; }
    std::map<std::string, std::string> env() const;

private:
    std::string m_path;
};

class Program {
public:
    // Starts the executable with the environment's variables plus (or minus, for an empty
    // value) the given ones. Standard output and error go to files of their own.
    Program(const std::string& executable, const std::map<std::string, std::string>& env,
            const std::vector<std::string>& args = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int pid() const { return m_pid; }
    void signal(int sig) const;
    // Waits for the process to end; the exit code, or -signal, or nothing on time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    std::string stderr_text() const;
    std::string stdout_text() const;
    // Waits until standard error holds the text.
    bool wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    int m_pid = -1;
    std::optional<int> m_status;
    std::string m_dir;
};

struct Geometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

struct SizeHints {
    std::optional<std::pair<int, int>> min;
    std::optional<std::pair<int, int>> max;
};

class Display {
public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ::Display* raw() const { return m_display; }

    // Top-level client windows of the process that carry a title.
    std::vector<Window> windows_of(int pid) const;
    std::optional<Window> window_titled(int pid, const std::string& title) const;
    // Polls until the predicate holds.
    bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const;

    std::string title(Window w) const;
    bool mapped(Window w) const;
    Geometry geometry(Window w) const;  // client area in root coordinates
    SizeHints size_hints(Window w) const;
    std::optional<bool> motif_decorated(Window w) const;
    // The window-manager functions the window offers (_MOTIF_WM_HINTS), when it says.
    struct Functions {
        bool resize, move, minimize, maximize, close;
    };
    std::optional<Functions> motif_functions(Window w) const;
    std::vector<std::string> net_wm_state(Window w) const;
    std::vector<std::string> allowed_actions(Window w) const;
    std::optional<Window> active_window() const;
    std::pair<int, int> screen_size() const;
    // Asks the window manager to close the window, as its close button would.
    void request_close(Window w) const;
    // Clicks the left button at a point of the screen (through xdotool, as a user's pointer).
    void click(int x, int y) const;
    // Another application's window, mapped at the screen's top left corner; the user clicks
    // into it, so that it has the focus and the user's latest action. Destroy it with destroy().
    Window user_window(const std::string& title) const;
    // A panel docked at one edge of the screen that reserves `size` pixels (a taskbar), as
    // the window manager sees it through _NET_WM_STRUT_PARTIAL. Returns the window.
    enum class Edge { Bottom, Right };
    Window dock(Edge edge, int size) const;
    void destroy(Window w) const;
    // Asks the window manager to maximise the window.
    void maximize(Window w) const;
    // Client windows from bottom to top, as the window manager stacks them.
    std::vector<Window> stacking() const;
    // The first desktop's work area (x, y, width, height) from _NET_WORKAREA.
    std::vector<long> workarea() const;
    // Sets _NET_WORKAREA on the root window (x, y, width, height).
    void set_workarea(int x, int y, int width, int height) const;

private:
    void send_to_window_manager(Window w, const char* message, std::initializer_list<long> data) const;
    std::vector<unsigned long> cardinals(Window w, const char* property, Atom type) const;
    std::vector<std::string> atoms(Window w, const char* property) const;
    Atom atom(const char* name) const;

    ::Display* m_display = nullptr;
};

// The client messages sent to the root window (requests to the window manager such as
// _NET_ACTIVE_WINDOW, start-up notification messages), as a window manager and a desktop's
// launcher see them, read on a connection of their own.
class RootMessages {
public:
    RootMessages();
    // Every message so far, in the order sent.
    const std::vector<XClientMessageEvent>& read();
    // The requests to activate a window: the source (1 an application, 2 a pager) and the time.
    struct Activation {
        long source;
        unsigned long time;
    };
    std::vector<Activation> activations(Window w);
    // Whether the window was asked to be activated after its first `from` requests, every time
    // by an application and with a time not before `not_before` (0, "no time", never is).
    bool activated_since(Window w, size_t from, unsigned long not_before);
    // The start-up notification messages so far, such as "remove: ID=\"…\"".
    std::vector<std::string> startup_messages();
    // The X server's current time.
    unsigned long server_time();

private:
    Display m_display;
    Window m_window = 0;  // for asking the time
    std::vector<XClientMessageEvent> m_messages;
};

// Waits until the program shows its main window and has created the toast window; both, or
// nothing after the time-out.
struct ProgramWindows {
    Window main;
    Window toast;
};
std::optional<ProgramWindows> wait_for_program_windows(const Display& display, const Program& program,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The pages' console lines "E2E <prefix><name> <value>" in a program's output: the last value
// of each name.
std::map<std::string, std::string> console_values(const std::string& log, const std::string& prefix = "");

// The program under test (set by the build).
std::string program_path();

// The whole file, or nothing when it cannot be read.
std::string read_file(const std::string& path);

// The "E2E <name> <pass|fail> <detail>" lines that test pages write to the console, by name:
// passed, and the detail.
std::map<std::string, std::pair<bool, std::string>> console_results(const std::string& log);

}  // namespace e2e
