/*
 * Runs the real program on an X display and watches it from outside. TempHome supplies a
 * throw-away home and its environment, and Program starts the executable with its output going to
 * files that are read again at each question. Display looks at windows and acts on them through X
 * requests and xdotool, while RootMessages collects the client messages sent to the root window on
 * a connection of its own. Since the program and the window manager act in their own time, the
 * waits poll until a deadline instead of expecting an immediate answer.
 */
#include "harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace e2e {
namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the X's inside the string itself, so the template must be writable and is also
// the result.
std::string make_temp_dir(const char* stem) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

}  // namespace

// A file that cannot be opened reads as empty, so the output of a program that has not yet created
// its files is simply "".
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The line "console.log: E2E paste pass ok" gives "paste" the value {true, "ok"}. The dot does not
// match a line break, so the detail ends with its line; when a name is reported twice, the later
// report wins.
std::map<std::string, std::pair<bool, std::string>> console_results(const std::string& log) {
    std::map<std::string, std::pair<bool, std::string>> out;
    static const std::regex line(R"(console\.log: E2E (\S+) (pass|fail) ?(.*))");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out[(*it)[1]] = {(*it)[2] == "pass", (*it)[3]};
    return out;
}

std::string program_path() { return ZORVA_PROGRAM; }

// With the prefix "size ", the line "console.log: E2E size main 800x600" gives "main" the value
// "800x600". The text up to the first space is the key; without a space the whole rest is the key
// and the value is empty. The last line for a key wins.
std::map<std::string, std::string> console_values(const std::string& log, const std::string& prefix) {
    std::map<std::string, std::string> out;
    const std::string marker = "console.log: E2E " + prefix;
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        size_t start = at + marker.size();
        size_t end = log.find('\n', start);
        std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t space = line.find(' ');
        out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return out;
}

TempHome::TempHome() : m_path(make_temp_dir("zorva-home")) {
    for (const char* sub : {".config", ".local/share", ".cache", "runtime"}) fs::create_directories(fs::path(m_path) / sub);
    // The XDG rules want the runtime directory open to its owner alone, whatever the umask made of
    // it.
    fs::permissions(fs::path(m_path) / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

TempHome::~TempHome() {
    std::error_code ec;
    // The error_code form does not throw on a file system error, which matters in a destructor.
    fs::remove_all(m_path, ec);
}

std::map<std::string, std::string> TempHome::env() const {
    return {{"HOME", m_path},
            {"XDG_CONFIG_HOME", m_path + "/.config"},
            {"XDG_DATA_HOME", m_path + "/.local/share"},
            {"XDG_CACHE_HOME", m_path + "/.cache"},
            {"XDG_RUNTIME_DIR", m_path + "/runtime"}};
}

// The child inherits this process's environment with env laid over it. An empty value removes the
// variable, so {"LANG", ""} starts the program without LANG; a variable cannot be passed as set
// but empty.
Program::Program(const std::string& executable, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& args)
    : m_dir(make_temp_dir("zorva-run")) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v.empty()) merged.erase(k);
        else merged[k] = v;
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers lead into the strings' own buffers, so the string vectors must be complete
    // before this loop and stay unchanged until execve.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{executable};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string out = m_dir + "/stdout", err = m_dir + "/stderr";

    // The strings and arrays are ready before the fork, so that the child makes only plain system
    // calls before execve. Allocating there could hang on a lock that another thread held at the
    // fork.
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int n = open("/dev/null", O_RDONLY);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(executable.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; wait() then reports 127, the code a shell gives for a
        // command not found.
        _exit(127);
    }
}

// A set m_status means that the child has been reaped and its process id may belong to another
// process, so only an unreaped one is killed. The waitpid leaves no zombie and makes sure that the
// program is gone before its output folder is removed.
Program::~Program() {
    if (!m_status) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

void Program::signal(int sig) const { kill(m_pid, sig); }

// Answers the exit code, or the negated signal number for a program ended by a signal: -9 after
// SIGKILL. The status is kept because a child can be reaped only once, so later calls answer at
// once. On a timeout the answer is nullopt and the program goes on.
std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_status;
}

// A zero timeout still asks waitpid once, so this also reaps a program that has just ended.
bool Program::running() { return !wait(std::chrono::milliseconds(0)); }

std::string Program::stderr_text() const { return read_file(m_dir + "/stderr"); }
std::string Program::stdout_text() const { return read_file(m_dir + "/stdout"); }

// Searches the whole output since the start, so a text that was printed before the call is found
// at once. To wait for a repeated message, the text must differ from the earlier one.
bool Program::wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (stderr_text().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One more look catches what was written during the last sleep.
    return stderr_text().find(text) != std::string::npos;
}

// The error handler belongs to the whole process, not to one connection, so it covers the other
// displays opened here too.
Display::Display() {
    // Windows come and go while they are looked at; a property of a window that has just gone
    // reads as absent instead of ending the test.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    m_display = XOpenDisplay(nullptr);
    if (!m_display) throw std::runtime_error("cannot open the X display");
}

Display::~Display() {
    if (m_display) XCloseDisplay(m_display);
}

Atom Display::atom(const char* name) const { return XInternAtom(m_display, name, False); }

// Reads a property of 32-bit items. An absent property, another type or another item size gives an
// empty list, and at most 1024 items are fetched.
std::vector<unsigned long> Display::cardinals(Window w, const char* property, Atom type) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(m_display, w, atom(property), 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 32) {
            // Xlib hands out format 32 items as C longs, which take 8 bytes on 64-bit Linux, so a
            // cast to a 32-bit type would misread them.
            auto* values = reinterpret_cast<unsigned long*>(data);
            out.assign(values, values + count);
        }
        XFree(data);
    }
    return out;
}

std::vector<std::string> Display::atoms(Window w, const char* property) const {
    std::vector<std::string> out;
    for (unsigned long a : cardinals(w, property, XA_ATOM)) {
        char* name = XGetAtomName(m_display, a);
        // The name is null when the server does not know the atom, since the error handler lets
        // that error pass.
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

// Searches the tree from the root, because a window manager may put a program's window inside a
// frame of its own. A window counts when it carries the process id and a title; the walk does not
// go below such a window, and leaves it out if it is input-only.
std::vector<Window> Display::windows_of(int pid) const {
    std::vector<Window> out;
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
        auto pids = cardinals(w, "_NET_WM_PID", XA_CARDINAL);
        if (!pids.empty() && static_cast<int>(pids[0]) == pid && !title(w).empty()) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(m_display, w, &attrs) && attrs.c_class == InputOutput) out.push_back(w);
            return;
        }
        // The root has depth 0, so windows down to depth 3 are looked at: one with two frames
        // around it is still found.
        if (depth >= 3) return;
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(m_display, w, &root_return, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) walk(children[i], depth + 1);
            if (children) XFree(children);
        }
    };
    walk(DefaultRootWindow(m_display), 0);
    return out;
}

std::optional<Window> Display::window_titled(int pid, const std::string& t) const {
    for (Window w : windows_of(pid))
        if (title(w) == t) return w;
    return std::nullopt;
}

// The predicate runs at least once, even with a zero timeout, and a last time after the deadline.
// Its own running time is not cut short. Each XSync makes the server process the requests sent so
// far before the predicate looks.
bool Display::wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        XSync(m_display, False);
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XSync(m_display, False);
    return predicate();
}

// Only _NET_WM_NAME is read. A window that has just the older WM_NAME has an empty title here, and
// windows_of() therefore does not list it.
std::string Display::title(Window w) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(m_display, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &actual, &format,
                           &count, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

bool Display::mapped(Window w) const {
    XWindowAttributes attrs;
    // IsViewable also asks that every ancestor be mapped, so a window inside a hidden frame does
    // not count.
    return XGetWindowAttributes(m_display, w, &attrs) && attrs.map_state == IsViewable;
}

Geometry Display::geometry(Window w) const {
    Geometry g;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int bw = 0, depth = 0;
    // XGetGeometry gives the position within the parent, which may be the window manager's frame,
    // so x and y are dropped and the window's origin is translated to the root. At (5, 30) in a
    // borderless frame at (100, 100), the answer is (105, 130).
    XGetGeometry(m_display, w, &root, &x, &y, &g.width, &g.height, &bw, &depth);
    XTranslateCoordinates(m_display, w, root, 0, 0, &g.x, &g.y, &child);
    return g;
}

SizeHints Display::size_hints(Window w) const {
    SizeHints out;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(m_display, w, &hints, &supplied)) {
        // A limit is taken only when its flag is set; without the flag its fields carry no
        // meaning.
        if (hints.flags & PMinSize) out.min = std::pair{hints.min_width, hints.min_height};
        if (hints.flags & PMaxSize) out.max = std::pair{hints.max_width, hints.max_height};
    }
    return out;
}

// The property holds flags, functions and decorations in this order. Without the decorations flag
// the window states no wish, which is nullopt and not false.
std::optional<bool> Display::motif_decorated(Window w) const {
    auto hints = cardinals(w, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
    if (hints.size() < 3) return std::nullopt;
    const unsigned long kDecorationsFlag = 1u << 1;
    if (!(hints[0] & kDecorationsFlag)) return std::nullopt;
    return hints[2] != 0;
}

std::optional<Display::Functions> Display::motif_functions(Window w) const {
    auto hints = cardinals(w, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
    if (hints.size() < 2 || !(hints[0] & 1u)) return std::nullopt;
    unsigned long f = hints[1];
    bool all = f & 1u;  // "all" turns the listed bits into the ones removed
    // With f = 5 the "all" bit is set and 1 << 2 is the one removed, so only the second answer is
    // false. With f = 4 only the second is true.
    auto on = [&](unsigned long bit) { return all ? !(f & bit) : (f & bit) != 0; };
    return Functions{on(1u << 1), on(1u << 2), on(1u << 3), on(1u << 4), on(1u << 5)};
}

std::vector<std::string> Display::net_wm_state(Window w) const { return atoms(w, "_NET_WM_STATE"); }
std::vector<std::string> Display::allowed_actions(Window w) const { return atoms(w, "_NET_WM_ALLOWED_ACTIONS"); }

std::optional<Window> Display::active_window() const {
    auto v = cardinals(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // Window 0 is how the window manager says that no window is active.
    if (v.empty() || v[0] == 0) return std::nullopt;
    return static_cast<Window>(v[0]);
}

std::pair<int, int> Display::screen_size() const {
    int s = DefaultScreen(m_display);
    return {DisplayWidth(m_display, s), DisplayHeight(m_display, s)};
}

// Window managers expect such requests as client messages to the root, sent with the two
// substructure masks. The list may hold at most five values, the size of data.l; those not given
// stay zero.
void Display::send_to_window_manager(Window w, const char* message, std::initializer_list<long> data) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(message);
    e.xclient.format = 32;
    int i = 0;
    for (long v : data) e.xclient.data.l[i++] = v;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(m_display);
}

void Display::request_close(Window w) const {
    // Source 2: a pager or taskbar asks, as a user would.
    send_to_window_manager(w, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

void Display::click(int x, int y) const {
    // The coordinates are the screen's. The short sleep lets the pointer's move take effect before
    // the button goes down.
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("xdotool failed: " + command);
}

// Opens a window on the test's own connection and gives it the focus by a real click in its
// middle, so that the window manager sees the user at work there. For a 300 by 200 window that is
// 150 right of and 100 below its corner. Returns only once the window is active; the caller
// removes it with destroy().
Window Display::user_window(const std::string& window_title) const {
    Window win = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0x505050);
    XChangeProperty(m_display, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(window_title.data()), static_cast<int>(window_title.size()));
    XSelectInput(m_display, win, ButtonPressMask);
    XMapWindow(m_display, win);
    XFlush(m_display);
    if (!wait_until([&] { return mapped(win); }, std::chrono::seconds(10)))
        throw std::runtime_error("the user's window was not mapped");
    Geometry g = geometry(win);
    click(g.x + static_cast<int>(g.width) / 2, g.y + static_cast<int>(g.height) / 2);
    if (!wait_until([&] { return active_window() == std::optional<Window>(win); }, std::chrono::seconds(10)))
        throw std::runtime_error("the user's window did not take the focus");
    return win;
}

// Puts a panel along the bottom or the right edge and reserves its space. On a 1920 by 1080
// screen, a bottom dock of size 40 lies at (0, 1040), is 1920 wide, and reserves 40 pixels over
// the columns 0 to 1919. It returns without waiting for the window to be mapped or the work area
// to change.
Window Display::dock(Edge edge, int size) const {
    auto [sw, sh] = screen_size();
    int x = edge == Edge::Bottom ? 0 : sw - size;
    int y = edge == Edge::Bottom ? sh - size : 0;
    unsigned w = edge == Edge::Bottom ? static_cast<unsigned>(sw) : static_cast<unsigned>(size);
    unsigned h = edge == Edge::Bottom ? static_cast<unsigned>(size) : static_cast<unsigned>(sh);
    Window win = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, w, h, 0, 0, 0x303030);
    Atom type = atom("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(m_display, win, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    // The first four items are the widths at left, right, top and bottom; then follows a start and
    // end pair for each side in the same order. They are longs because Xlib takes format 32 data
    // that way.
    long strut[12] = {};
    if (edge == Edge::Bottom) {
        strut[3] = size;
        strut[10] = 0;
        strut[11] = sw - 1;
    } else {
        strut[1] = size;
        strut[6] = 0;
        strut[7] = sh - 1;
    }
    XChangeProperty(m_display, win, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    // The older property consists of just the first four items, for window managers that do not
    // read the partial one.
    XChangeProperty(m_display, win, atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    // Type and struts are set before mapping, so that the window manager finds them when it first
    // handles the window.
    XMapWindow(m_display, win);
    XFlush(m_display);
    return win;
}

void Display::destroy(Window w) const {
    XDestroyWindow(m_display, w);
    XFlush(m_display);
}

void Display::maximize(Window w) const {
    // The leading 1 asks to add the states, and both directions travel in one message so that they
    // change together. The final 2 marks the request as a user's, as in request_close().
    send_to_window_manager(w, "_NET_WM_STATE",
                           {1, static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                            static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 2});
}

// The window manager keeps this list from bottom to top, so the last entry is the topmost window.
std::vector<Window> Display::stacking() const {
    std::vector<Window> out;
    for (unsigned long w : cardinals(DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        out.push_back(static_cast<Window>(w));
    return out;
}

// Four numbers for each desktop: x, y, width and height.
std::vector<long> Display::workarea() const {
    std::vector<long> out;
    for (unsigned long v : cardinals(DefaultRootWindow(m_display), "_NET_WORKAREA", XA_CARDINAL))
        out.push_back(static_cast<long>(v));
    return out;
}

// Writes the area of a single desktop over the window manager's value, which the window manager
// may replace when it computes the work area again.
void Display::set_workarea(int x, int y, int width, int height) const {
    long values[4] = {x, y, width, height};
    XChangeProperty(m_display, DefaultRootWindow(m_display), atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values), 4);
    XFlush(m_display);
}

RootMessages::RootMessages() {
    ::Display* d = m_display.raw();
    // Messages to the window manager are sent with the substructure masks, so selecting
    // SubstructureNotifyMask on the root brings a copy here.
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask | SubstructureNotifyMask);
    // An input-only window is never drawn; this one exists so that server_time() has a property to
    // change.
    m_window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(d, m_window, PropertyChangeMask);
    // The selection is in force at the server before the constructor returns, so messages sent
    // from then on are not missed.
    XSync(d, False);
}

// Appends the newly arrived client messages to those kept and drops other events. The list starts
// at construction and does not shrink, which lets callers remember a position in it; the reference
// shows later additions too.
const std::vector<XClientMessageEvent>& RootMessages::read() {
    ::Display* d = m_display.raw();
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage) m_messages.push_back(e.xclient);
    }
    return m_messages;
}

std::vector<RootMessages::Activation> RootMessages::activations(Window w) {
    Atom active = XInternAtom(m_display.raw(), "_NET_ACTIVE_WINDOW", False);
    std::vector<Activation> out;
    for (const auto& m : read())
        if (m.message_type == active && m.window == w && m.format == 32)
            out.push_back({m.data.l[0], static_cast<unsigned long>(m.data.l[1])});
    return out;
}

// Here from is the number of activations(w) counted earlier. With from = 1 and three requests,
// those at index 1 and 2 are judged. Each must come from an application (source 1) and carry a
// real time, as 0 means none; no new request at all is a failure.
bool RootMessages::activated_since(Window w, size_t from, unsigned long not_before) {
    auto requests = activations(w);
    if (requests.size() <= from) return false;
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].source != 1 || requests[i].time == 0 || requests[i].time < not_before) return false;
    return true;
}

// Joins the pieces again from the whole kept list at each call, so the answer includes messages
// from before. A message of 45 bytes with its NUL arrives as pieces of 20, 20 and 5. Text is
// gathered per sending window, since pieces of several senders may be mixed; one without its NUL
// yet is left out.
std::vector<std::string> RootMessages::startup_messages() {
    ::Display* d = m_display.raw();
    Atom begin = XInternAtom(d, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = XInternAtom(d, "_NET_STARTUP_INFO", False);
    // A message comes in pieces of 20 bytes, each sender's in order, and ends with a NUL.
    std::map<Window, std::string> partial;
    std::vector<std::string> out;
    for (const auto& m : read()) {
        if (m.format != 8 || (m.message_type != begin && m.message_type != more)) continue;
        std::string& text = partial[m.window];
        // A new beginning discards what the same sender left unfinished.
        if (m.message_type == begin) text.clear();
        for (char c : m.data.b) {
            if (c == '\0') {
                out.push_back(std::exchange(text, {}));
                break;
            }
            text += c;
        }
    }
    return out;
}

// Changes a property on the own window and takes the time that the server stamps on the resulting
// event. This is the clock of the X events' times, so it can be compared with those in activation
// requests.
unsigned long RootMessages::server_time() {
    ::Display* d = m_display.raw();
    read();  // keeps what came before
    Atom probe = XInternAtom(d, "E2E_TIME_PROBE", False);
    unsigned char byte = 0;
    XChangeProperty(d, m_window, probe, XA_INTEGER, 8, PropModeReplace, &byte, 1);
    XEvent e;
    // Blocks until the event is there and takes only property events of this window; client
    // messages that arrive meanwhile stay queued for the next read().
    XWindowEvent(d, m_window, PropertyChangeMask, &e);
    return e.xproperty.time;
}

// The main window must be on the screen, whereas the toast window need only exist, as it may be
// hidden. Each poll looks both up afresh, so the two windows returned were found in the same pass.
std::optional<ProgramWindows> wait_for_program_windows(const Display& display, const Program& program,
                                                       std::chrono::milliseconds timeout) {
    std::optional<Window> main, toast;
    bool found = display.wait_until(
        [&] {
            main = display.window_titled(program.pid(), "Zorva ERP");
            toast = display.window_titled(program.pid(), "Thông báo Zorva ERP");
            return main && toast && display.mapped(*main);
        },
        timeout);
    if (!found) return std::nullopt;
    return ProgramWindows{*main, *toast};
}

}  // namespace e2e
