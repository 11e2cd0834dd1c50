#!/usr/bin/env python3
"""One start of a window program on the current X display, watched from outside.

Prints one JSON line: milliseconds from the start of the process to the
window with the given title being mapped, to the page's first command (the
mark the launcher's shell writes when CV_BENCH_MARKS is set; none for the
bare window), to the first painted frame (more than 16 colours in the
window); the CPU seconds all its processes used up to the sampling time; the
PSS and thread count of every process then, and how many other processes map
WebKit's library then (they share its pages and lower the PSS); and the CPU
its processes use from the sampling time on for IDLE_S seconds, as a
percentage of one core.
   watch.py TITLE PROGRAM [SAMPLE_AT_S [IDLE_S]]
"""
import ctypes
import json
import os
import selectors
import signal
import subprocess
import sys
import time
from array import array

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


# A window that goes away between two calls is no reason to end the watch.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda _d, _e: 0)
x11.XSetErrorHandler(ERROR_HANDLER)


def find_window(display, root, title):
    """The mapped top-level window with the given title, or 0."""
    root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(display, root, ctypes.byref(root_ret), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count)):
        return 0
    found = 0
    for i in range(count.value):
        name = ctypes.c_char_p()
        if x11.XFetchName(display, children[i], ctypes.byref(name)) and name.value == title:
            attributes = WindowAttributes()
            x11.XGetWindowAttributes(display, children[i], ctypes.byref(attributes))
            if attributes.map_state == 2:  # IsViewable
                found = children[i]
        if name:
            x11.XFree(name)
    if children:
        x11.XFree(children)
    return found


def colours(display, window):
    """Distinct colours in the window (every third pixel is enough to pass 16)."""
    attributes = WindowAttributes()
    x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
    image = x11.XGetImage(display, window, 0, 0, attributes.width, attributes.height, 0xFFFFFF, 2)
    if not image:
        return 0
    size = image.contents.bytes_per_line * image.contents.height
    pixels = array("I")
    pixels.frombytes(ctypes.string_at(image.contents.data, size))
    x11.XFree(image.contents.data)
    x11.XFree(image)
    return len(set(pixels[::3]))


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        out.append(current)
        todo.extend(children.get(current, []))
    return out


def others_sharing(ours):
    """Processes outside the launcher that map WebKit's library: they share its
    pages, and so lower the launcher's PSS."""
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in ours:
            continue
        try:
            with open(f"/proc/{entry}/maps") as maps:
                if "libwebkit2gtk" in maps.read():
                    count += 1
        except OSError:
            continue
    return count


def cpu_seconds(pids):
    """CPU time of the processes, with that of their children already reaped."""
    ticks = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime, stime, cutime, cstime: fields 14 to 17 of stat(5)
        ticks += sum(int(v) for v in fields[11:15])
    return ticks / CLOCK_TICKS


def process_figures(pid):
    figures = {}
    try:
        with open(f"/proc/{pid}/comm") as comm:
            name = comm.read().strip()
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            pss = next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        with open(f"/proc/{pid}/status") as status:
            threads = next(int(line.split()[1]) for line in status if line.startswith("Threads:"))
    except (OSError, StopIteration):
        return None
    figures.update(pid=pid, name=name, pss_kib=pss, threads=threads, cpu_s=round(cpu_seconds([pid]), 2))
    return figures


def main():
    title = sys.argv[1].encode()
    program = sys.argv[2]
    sample_at = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    idle_for = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = x11.XDefaultRootWindow(display)
    env = dict(os.environ, CV_BENCH_MARKS="1")
    start = time.monotonic()
    child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True)
    os.set_blocking(child.stderr.fileno(), False)
    watch = selectors.DefaultSelector()
    watch.register(child.stderr, selectors.EVENT_READ)
    result = {"mapped_ms": None, "first_command_ms": None, "first_frame_ms": None}
    window, pending = 0, b""
    try:
        while time.monotonic() - start < sample_at:
            for _key, _ in watch.select(timeout=0.01):
                chunk = child.stderr.read() or b""
                pending += chunk
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    words = line.decode(errors="replace").split()
                    if len(words) == 3 and words[:2] == ["cv-mark", "first-command"]:
                        if result["first_command_ms"] is None:
                            result["first_command_ms"] = round((int(words[2]) / 1e9 - start) * 1000)
                if not chunk:
                    watch.unregister(child.stderr)
                    break
            if child.poll() is not None:
                sys.exit(f"{program} ended with {child.returncode}")
            now = time.monotonic()
            if not window:
                window = find_window(display, root, title)
                if window:
                    result["mapped_ms"] = round((now - start) * 1000)
            elif result["first_frame_ms"] is None and colours(display, window) > 16:
                result["first_frame_ms"] = round((now - start) * 1000)
            if result["first_frame_ms"] is not None:
                time.sleep(0.05)
        ours = descendants(child.pid)
        result["cpu_s"] = cpu_seconds(ours)
        processes = [f for f in map(process_figures, ours) if f]
        result["others_sharing"] = others_sharing(set(ours))
        result["processes"] = processes
        result["pss_mib"] = round(sum(p["pss_kib"] for p in processes) / 1024, 1)
        if idle_for > 0:
            time.sleep(idle_for)
            later = cpu_seconds(descendants(child.pid))
            result["idle_cpu_pct"] = round((later - result["cpu_s"]) / idle_for * 100, 2)
        result["cpu_s"] = round(result["cpu_s"], 2)
    finally:
        os.killpg(child.pid, signal.SIGTERM)
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
