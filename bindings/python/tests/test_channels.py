"""Serial ports on pty pairs linked into the serial folder, TCP against a
local server."""

import os
import select
import socket
import threading
import time

import pytest

import hostbridge


@pytest.fixture
def ports(tmp_path, monkeypatch):
    """Two pty pairs, linked as COM3 and COM12 (and COM4 as a second name
    of the first); yields the device ends (the test drives them)."""
    ends, keep = [], []
    for _ in range(2):
        device, port = os.openpty()
        keep.append(port)
        ends.append(device)
    os.symlink(os.ttyname(keep[0]), tmp_path / "COM3")
    os.symlink(os.ttyname(keep[0]), tmp_path / "COM4")
    os.symlink(os.ttyname(keep[1]), tmp_path / "COM12")
    os.symlink(tmp_path / "gone", tmp_path / "COM5")
    monkeypatch.setenv("HOSTBRIDGE_SERIAL_DIR", str(tmp_path))
    yield ends
    for fd in ends + keep:
        os.close(fd)


def device_read(fd, n, wait=2.0):
    got = b""
    until = time.monotonic() + wait
    while len(got) < n and time.monotonic() < until:
        if select.select([fd], [], [], 0.05)[0]:
            got += os.read(fd, n - len(got))
    return got


def test_serial_bytes_both_ways(ports):
    for number, device in ((3, ports[0]), (12, ports[1])):
        with hostbridge.Serial(number, 115200) as port:
            port.send(b"\x00\x01\xfe\xffAT\r\n")
            assert device_read(device, 8) == b"\x00\x01\xfe\xffAT\r\n"
            os.write(device, b"OK\r\n")
            assert port.recv(64, 1000) == b"OK\r\n"
            assert port.recv(64, 0) == b"", "one read, nothing pending"
            os.write(device, bytes(range(20)))
            time.sleep(0.05)
            assert port.recv(8, 1000) == bytes(range(8)), "a full buffer ends the call"
            port.clear()
            assert port.recv(64, 0) == b""
        assert port.closed


def test_serial_time_out_keeps_what_arrived(ports):
    with hostbridge.Serial(3) as port:
        start = time.monotonic()
        with pytest.raises(hostbridge.ReceiveFailed) as e:
            port.recv(16, 150)
        assert e.value.received == b"" and e.value.code == -1
        assert time.monotonic() - start >= 0.14


def test_serial_open_rules(ports):
    with hostbridge.Serial(3):
        for busy in (3, 4):  # the same device under either name
            with pytest.raises(hostbridge.FailedError):
                hostbridge.Serial(busy)
    with hostbridge.Serial(4):  # free again once closed
        pass
    for missing, baud in ((5, 9600), (250, 9600), (12, 12345), (300, 9600)):
        with pytest.raises(hostbridge.FailedError):
            hostbridge.Serial(missing, baud)
    port = hostbridge.Serial(12)
    port.close()
    port.close()  # a second close does nothing
    with pytest.raises(ValueError):
        port.send(b"x")


@pytest.fixture
def server():
    """A TCP server on 127.0.0.1: each connection gets the test's script:
    a list of (bytes to send, seconds to wait) and then closes, or echoes
    when the script is None."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    state = {"script": None, "seen": b""}

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            with conn:
                if state["script"] is None:
                    while True:
                        data = conn.recv(4096)
                        if not data:
                            break
                        state["seen"] += data
                        conn.sendall(data)
                else:
                    for data, pause in state["script"]:
                        conn.sendall(data)
                        time.sleep(pause)

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    yield listener.getsockname()[1], state
    listener.close()
    thread.join(5)


def test_tcp_echo_and_clear(server):
    port, state = server
    with hostbridge.TcpConnection("127.0.0.1", port) as tcp:
        tcp.send(b"hello\x00world")
        assert tcp.recv(11, 2000) == b"hello\x00world"
        tcp.send(b"stale")
        time.sleep(0.1)
        tcp.clear()
        tcp.send(b"fresh")
        assert tcp.recv(5, 2000) == b"fresh"
        tcp.send(b"")
    assert state["seen"] == b"hello\x00worldstalefresh"


def test_tcp_server_closing_ends_a_receive(server):
    port, state = server
    state["script"] = [(b"abc", 0.05), (b"def", 0)]
    with hostbridge.TcpConnection("127.0.0.1", port) as tcp:
        assert tcp.recv(100, 3000) == b"abcdef"
    state["script"] = [(b"12", 2.5)]
    with hostbridge.TcpConnection("127.0.0.1", port) as tcp:
        with pytest.raises(hostbridge.ReceiveFailed) as e:
            tcp.recv(100, 500)
        assert e.value.received == b"12"


def test_tcp_connect_failures():
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    port = unused.getsockname()[1]
    unused.close()
    for address in ("127.0.0.1", "not an address"):
        with pytest.raises(hostbridge.FailedError):
            hostbridge.TcpConnection(address, port)
    # A port the library refuses before connecting (-2) raises at once,
    # rather than giving an object whose first send fails.
    for refused in (0, -1, 65536, 1 << 20):
        with pytest.raises(hostbridge.BadArgumentError, match="invalid argument") as e:
            hostbridge.TcpConnection("127.0.0.1", refused)
        assert e.value.code == -2
