#!/usr/bin/env python3
"""Parses a multipart/form-data body with Python's own MIME parser and prints what it
found as JSON: the boundary, defects, and for each part its headers in order, its form
field name, file name and decoded payload (size, SHA-256, and the bytes as Latin-1 text
when short).

usage: check_multipart.py CONTENT_TYPE BODY_FILE
"""
import hashlib
import json
import sys
from email import policy
from email.parser import BytesParser


def main():
    content_type = sys.argv[1]
    with open(sys.argv[2], "rb") as f:
        body = f.read()
    message = BytesParser(policy=policy.compat32).parsebytes(
        b"MIME-Version: 1.0\r\nContent-Type: " + content_type.encode("ascii") + b"\r\n\r\n" + body)
    result = {
        "multipart": message.is_multipart(),
        "content_type": message.get_content_type(),
        "boundary": message.get_boundary(),
        "defects": [type(d).__name__ for d in message.defects],
        "preamble": message.preamble,
        "epilogue": message.epilogue,
        "parts": [],
    }
    for part in message.get_payload() if message.is_multipart() else []:
        payload = part.get_payload(decode=True) or b""
        result["parts"].append({
            "headers": [[k, str(v)] for k, v in part.items()],
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "cte": part.get("Content-Transfer-Encoding"),
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
            "text": payload.decode("latin-1") if len(payload) <= 4096 else None,
            "defects": [type(d).__name__ for d in part.defects],
        })
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
