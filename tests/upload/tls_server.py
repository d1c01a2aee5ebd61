#!/usr/bin/env python3
"""A TLS server on loopback with the given certificate: prints its port, then answers
every request it manages to read with a JSON success reply until stdin closes.

usage: tls_server.py CERT_FILE KEY_FILE
"""
import socket
import ssl
import sys
import threading


def serve(listener, context):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        try:
            with context.wrap_socket(conn, server_side=True) as tls:
                tls.recv(65536)
                body = b'{"code":"0","msg":"ok"}'
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                            + str(len(body)).encode() + b"\r\n\r\n" + body)
        except (ssl.SSLError, OSError):
            pass


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(listener, context), daemon=True).start()
    sys.stdin.read()
    listener.close()


if __name__ == "__main__":
    main()
