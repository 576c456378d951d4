#!/usr/bin/env python3
"""A keyboard for a headless Wayland seat with the standard US keymap (evdev rules, pc105, us),
as a real keyboard has: key codes in the order of the hardware, so that an input method that
reads key codes (ibus-chewing) reads the keys typed.

It speaks the Wayland wire protocol itself (zwp_virtual_keyboard_v1), so it needs nothing but
libxkbcommon for the keymap. It stays for the whole session, as a desktop's keyboard does, and
types what it reads on standard input, one line a burst:

    DELAY_MS KEY...     KEY as xdotool names it: a, slash, Return, shift+Tab, ctrl+Insert

and answers each line with "ok" (every key sent and the compositor's round trip done) or
"error: ..." on standard output. It writes "ready" once the keyboard is on the seat.

    virtual_keyboard.py      (WAYLAND_DISPLAY names the compositor's socket)
"""

import array
import ctypes
import mmap
import os
import socket
import struct
import sys
import time

XKB = ctypes.CDLL("libxkbcommon.so.0")


class RuleNames(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p) for name in ("rules", "model", "layout", "variant", "options")]


XKB.xkb_context_new.restype = ctypes.c_void_p
XKB.xkb_context_new.argtypes = [ctypes.c_int]
XKB.xkb_keymap_new_from_names.restype = ctypes.c_void_p
XKB.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(RuleNames), ctypes.c_int]
XKB.xkb_keymap_get_as_string.restype = ctypes.c_void_p
XKB.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
XKB.xkb_keymap_min_keycode.argtypes = [ctypes.c_void_p]
XKB.xkb_keymap_max_keycode.argtypes = [ctypes.c_void_p]
XKB.xkb_keymap_key_get_syms_by_level.argtypes = [
    ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]
XKB.xkb_keymap_mod_get_index.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
XKB.xkb_keymap_mod_get_index.restype = ctypes.c_uint32
XKB.xkb_keysym_from_name.argtypes = [ctypes.c_char_p, ctypes.c_int]
XKB.xkb_keysym_from_name.restype = ctypes.c_uint32


class Keymap:
    """The US keymap: its text for the compositor, and for each key symbol its key code and
    whether Shift gives it."""

    def __init__(self):
        context = XKB.xkb_context_new(0)
        names = RuleNames(b"evdev", b"pc105", b"us", b"", b"")
        keymap = XKB.xkb_keymap_new_from_names(context, ctypes.byref(names), 0)
        if not keymap:
            raise RuntimeError("libxkbcommon cannot compile the US keymap")
        self.text = ctypes.string_at(XKB.xkb_keymap_get_as_string(keymap, 1)) + b"\0"
        self.codes = {}
        for code in range(XKB.xkb_keymap_min_keycode(keymap), XKB.xkb_keymap_max_keycode(keymap) + 1):
            for level in (0, 1):
                syms = ctypes.POINTER(ctypes.c_uint32)()
                for i in range(XKB.xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, ctypes.byref(syms))):
                    self.codes.setdefault(syms[i], (code - 8, level == 1))
        self.masks = {name: 1 << XKB.xkb_keymap_mod_get_index(keymap, xkb.encode())
                      for name, xkb in (("shift", "Shift"), ("ctrl", "Control"), ("alt", "Mod1"), ("super", "Mod4"))}
        self.modifier_keys = {name: self.key(sym)[0]
                              for name, sym in (("shift", "Shift_L"), ("ctrl", "Control_L"), ("alt", "Alt_L"), ("super", "Super_L"))}

    def key(self, name):
        sym = XKB.xkb_keysym_from_name(name.encode(), 0) or XKB.xkb_keysym_from_name(name.encode(), 1)
        if not sym or sym not in self.codes:
            raise ValueError(f"no key gives {name!r} in the US keymap")
        return self.codes[sym]


class Connection:
    """A Wayland client connection: requests out, events in, object ids counted here."""

    def __init__(self):
        path = os.environ["WAYLAND_DISPLAY"]
        if not path.startswith("/"):
            path = os.path.join(os.environ["XDG_RUNTIME_DIR"], path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b"", fds=()):
        header = struct.pack("=IHH", obj, opcode, 8 + len(payload))
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
        self.sock.sendmsg([header + payload], ancillary)

    def events(self):
        while True:
            while len(self.buffer) >= 8:
                obj, opcode, size = struct.unpack("=IHH", self.buffer[:8])
                if len(self.buffer) < size:
                    break
                body, self.buffer = self.buffer[8:size], self.buffer[size:]
                yield obj, opcode, body
            data = self.sock.recv(65536)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += data

    def round_trip(self, on_event=lambda obj, opcode, body: None):
        """wl_display.sync: every request before it has been handled once its callback is done."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("=I", callback))
        for obj, opcode, body in self.events():
            if obj == 1 and opcode == 0:
                raise RuntimeError(f"protocol error: {body[8:]!r}")
            if obj == callback and opcode == 0:
                return
            on_event(obj, opcode, body)


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def read_string(body, at):
    (size,) = struct.unpack_from("=I", body, at)
    return body[at + 4:at + 4 + size - 1].decode(), at + 4 + size + (-size % 4)


class Keyboard:
    def __init__(self):
        self.keymap = Keymap()
        self.wl = Connection()
        registry = self.wl.new_id()
        self.wl.send(1, 1, struct.pack("=I", registry))
        globals_ = {}

        def on_global(obj, opcode, body):
            if obj == registry and opcode == 0:
                (name,) = struct.unpack_from("=I", body)
                interface, at = read_string(body, 4)
                (version,) = struct.unpack_from("=I", body, at)
                globals_.setdefault(interface, (name, version))

        self.wl.round_trip(on_global)
        for needed in ("wl_seat", "zwp_virtual_keyboard_manager_v1"):
            if needed not in globals_:
                raise RuntimeError(f"the compositor offers no {needed}")
        seat = self.bind(registry, globals_, "wl_seat", 1)
        manager = self.bind(registry, globals_, "zwp_virtual_keyboard_manager_v1", 1)
        self.keyboard = self.wl.new_id()
        self.wl.send(manager, 0, struct.pack("=II", seat, self.keyboard))
        self.upload_keymap()
        self.wl.round_trip()
        self.started = time.monotonic()

    def bind(self, registry, globals_, interface, version):
        name, offered = globals_[interface]
        obj = self.wl.new_id()
        self.wl.send(registry, 0, struct.pack("=I", name) + string(interface) + struct.pack("=II", min(version, offered), obj))
        return obj

    def upload_keymap(self):
        fd = os.memfd_create("keymap")
        os.write(fd, self.keymap.text)
        self.wl.send(self.keyboard, 0, struct.pack("=II", 1, len(self.keymap.text)), fds=[fd])  # 1: xkb v1
        os.close(fd)

    def millis(self):
        return int((time.monotonic() - self.started) * 1000) & 0xFFFFFFFF

    def key(self, code, pressed):
        self.wl.send(self.keyboard, 1, struct.pack("=III", self.millis(), code, 1 if pressed else 0))

    def modifiers(self, depressed):
        self.wl.send(self.keyboard, 2, struct.pack("=IIII", depressed, 0, 0, 0))

    def press(self, key):
        """One key with its modifiers, as xdotool's key does: modifiers down, key down and up,
        modifiers up."""
        *mods, name = key.split("+") if key != "+" else ["plus"]
        code, shifted = self.keymap.key(name)
        held = [m.lower() for m in mods] + (["shift"] if shifted and "shift" not in mods else [])
        mask = 0
        for mod in held:
            mask |= self.keymap.masks[mod]
            self.key(self.keymap.modifier_keys[mod], True)
            self.modifiers(mask)
        self.key(code, True)
        self.key(code, False)
        for mod in reversed(held):
            mask &= ~self.keymap.masks[mod]
            self.key(self.keymap.modifier_keys[mod], False)
            self.modifiers(mask)

    def burst(self, delay_ms, keys):
        for i, key in enumerate(keys):
            if i and delay_ms:
                time.sleep(delay_ms / 1000)
            self.press(key)
        self.wl.round_trip()


def main():
    keyboard = Keyboard()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            keyboard.burst(int(words[0]), words[1:])
            print("ok", flush=True)
        except (ValueError, KeyError) as e:
            print(f"error: {e}", flush=True)


if __name__ == "__main__":
    main()
