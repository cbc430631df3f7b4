// Trellon's own connection to the Wayland compositor, beside Qt's: the keyboard's keymap, and the
// clipboard through wlroots' data-control where a copy is made without the focus.

#include "desktop/wayland/wayland.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

struct Globals {
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *dataControl = nullptr;
};

void globalAdded(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
    auto *globals = static_cast<Globals *>(data);
    if (!globals->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!globals->dataControl && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        globals->dataControl = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

void globalRemoved(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {globalAdded, globalRemoved};

// The seat's keyboard hands its keymap over as a file descriptor, once, right after it is asked for.
void keymapGiven(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size) {
    auto *keymap = static_cast<std::string *>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The text ends with a zero byte, counted in size.
            keymap->assign(static_cast<const char *>(mapped), strnlen(static_cast<const char *>(mapped), size));
            munmap(mapped, size);
        }
    }
    close(fd);
}
void keyboardEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
void keyboardLeave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
void keyboardKey(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void keyboardModifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
const wl_keyboard_listener keyboardListener = {keymapGiven, keyboardEnter,     keyboardLeave,
                                               keyboardKey, keyboardModifiers, nullptr};

class Connection {
public:
    Connection() : display(wl_display_connect(nullptr)) {
        if (!display) {
            return;
        }
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, &globals);
        wl_display_roundtrip(display);
    }
    ~Connection() {
        if (globals.dataControl) {
            zwlr_data_control_manager_v1_destroy(globals.dataControl);
        }
        if (globals.seat) {
            wl_seat_destroy(globals.seat);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (display) {
            wl_display_disconnect(display);
        }
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    wl_display *display;
    wl_registry *registry = nullptr;
    Globals globals;
};

// Mirrors what Qt puts on the clipboard while Trellon has no focus, and drops Qt's stale ownership when
// another program takes the clipboard: the compositor ignores a program's copy without the focus, and
// tells it nothing of the clipboard's later owners, so Qt would go on believing the clipboard holds its copy.
class DataControlMirror : public ClipboardMirror {
public:
    DataControlMirror(std::unique_ptr<Connection> connection, QClipboard *clipboard)
        : connection(std::move(connection)), clipboard(clipboard),
          notifier(wl_display_get_fd(this->connection->display), QSocketNotifier::Read) {
        device = zwlr_data_control_manager_v1_get_data_device(this->connection->globals.dataControl,
                                                              this->connection->globals.seat);
        zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
        wl_display_flush(this->connection->display);
        connect(&notifier, &QSocketNotifier::activated, this, [this] { dispatch(); });
        connect(clipboard, &QClipboard::dataChanged, this, &DataControlMirror::qtChanged);
    }

    ~DataControlMirror() override {
        dropSource();
        zwlr_data_control_device_v1_destroy(device);
        wl_display_flush(connection->display);
    }

    // Qt asks another program for the clipboard with waits of its own.
    bool ownerAnswers(int, QClipboard::Mode) override { return true; }

    // What the compositor has said since: a copy passed on is the clipboard's until its source is cancelled;
    // one that Qt made with the focus Qt keeps track of itself.
    std::optional<Holder> holder() override {
        wl_display_roundtrip(connection->display);
        if (source) {
            return Holder::Trellon;
        }
        if (clipboard->ownsClipboard()) {
            return std::nullopt;
        }
        return offered ? Holder::Other : Holder::Nobody;
    }

    bool contentsVisible() override {
        return ownWindowFocused() || clipboard->ownsClipboard() || holder() == Holder::Trellon;
    }

private:
    void dispatch() {
        if (wl_display_dispatch(connection->display) < 0) {
            notifier.setEnabled(false);
        }
    }

    static bool ownWindowFocused() { return QGuiApplication::focusWindow() != nullptr; }

    void qtChanged() {
        if (dropping) {
            return;
        }
        const QMimeData *data = clipboard->mimeData();
        if (clipboard->ownsClipboard() && data && !data->formats().isEmpty()) {
            // With the focus, Qt's own copy reaches the compositor.
            if (!ownWindowFocused()) {
                mirrored = const_cast<QMimeData *>(data);
                offer(*data);
            }
            return;
        }
        // Qt lets go of the data it held when Trellon puts other data there or clears the clipboard; the
        // compositor taking the clipboard from Qt (for our own copy, too) leaves Qt's data alive. Only a copy
        // of ours that is still the clipboard's is wiped: the compositor has said by now whether another
        // program took the clipboard since.
        if (!source || mirrored) {
            return;
        }
        wl_display_roundtrip(connection->display);
        if (source) {
            dropSource();
            zwlr_data_control_device_v1_set_selection(device, nullptr);
            wl_display_flush(connection->display);
        }
    }

    void offer(const QMimeData &data) {
        dropSource();
        served.clear();
        for (const QString &format : data.formats()) {
            served[format.toStdString()] = data.data(format);
        }
        if (data.hasText()) {
            const QByteArray text = data.text().toUtf8();
            for (const char *type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"}) {
                served.emplace(type, text);
            }
        }
        source = zwlr_data_control_manager_v1_create_data_source(connection->globals.dataControl);
        zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
        for (const auto &[type, bytes] : served) {
            zwlr_data_control_source_v1_offer(source, type.c_str());
        }
        zwlr_data_control_device_v1_set_selection(device, source);
        wl_display_flush(connection->display);
    }

    void dropSource() {
        if (source) {
            zwlr_data_control_source_v1_destroy(source);
            source = nullptr;
        }
    }

    static void send(void *data, zwlr_data_control_source_v1 *, const char *type, int32_t fd) {
        auto *mirror = static_cast<DataControlMirror *>(data);
        const auto found = mirror->served.find(type);
        if (found != mirror->served.end()) {
            // The reader may go away before it has read everything: that ends the write, not Trellon.
            const int flags = fcntl(fd, F_GETFL);
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            struct sigaction ignore {};
            struct sigaction before {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &before);
            const QByteArray &bytes = found->second;
            qsizetype written = 0;
            while (written < bytes.size()) {
                const ssize_t n = write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                written += n;
            }
            sigaction(SIGPIPE, &before, nullptr);
        }
        close(fd);
    }

    // Another program took the clipboard.
    static void cancelled(void *data, zwlr_data_control_source_v1 *) {
        auto *mirror = static_cast<DataControlMirror *>(data);
        mirror->dropSource();
        if (!ownWindowFocused() && mirror->clipboard->ownsClipboard()) {
            mirror->dropping = true;
            mirror->clipboard->clear();
            mirror->dropping = false;
        }
    }

    // Offers of other programs' clipboards are not read here: Qt reads the clipboard.
    static void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        zwlr_data_control_offer_v1_destroy(offer);
    }
    static void selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        static_cast<DataControlMirror *>(data)->offered = offer != nullptr;
    }
    static void finished(void *, zwlr_data_control_device_v1 *) {}

    static constexpr zwlr_data_control_source_v1_listener sourceListener = {send, cancelled};
    static constexpr zwlr_data_control_device_v1_listener deviceListener = {dataOffer, selection, finished};

    std::unique_ptr<Connection> connection;
    QPointer<QClipboard> clipboard;
    QSocketNotifier notifier;
    zwlr_data_control_device_v1 *device = nullptr;
    zwlr_data_control_source_v1 *source = nullptr;
    std::map<std::string, QByteArray> served;
    // The data of Qt's that the compositor's clipboard holds a copy of; Qt deletes it once it is replaced.
    QPointer<QMimeData> mirrored;
    // The clipboard holds something (ours, or since our source was cancelled another program's).
    bool offered = false;
    bool dropping = false;
};

} // namespace

std::string compositorKeymap() {
    Connection connection;
    std::string keymap;
    if (!connection.display || !connection.globals.seat) {
        return keymap;
    }
    wl_keyboard *keyboard = wl_seat_get_keyboard(connection.globals.seat);
    wl_keyboard_add_listener(keyboard, &keyboardListener, &keymap);
    wl_display_roundtrip(connection.display);
    wl_keyboard_destroy(keyboard);
    return keymap;
}

std::unique_ptr<ClipboardMirror> createClipboardMirror(QClipboard *clipboard) {
    auto connection = std::make_unique<Connection>();
    if (!connection->display || !connection->globals.seat || !connection->globals.dataControl) {
        return nullptr;
    }
    return std::make_unique<DataControlMirror>(std::move(connection), clipboard);
}
