#!/usr/bin/env python3
"""Parses a multipart/form-data body with Python's email package, a parser
independent of the client's writer, and prints its parts as JSON:
[{"name", "filename", "content_type", "data_hex"}], plus "defects"."""
import json
import sys
from email import policy
from email.parser import BytesParser

content_type, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    body = f.read()
msg = BytesParser(policy=policy.HTTP).parsebytes(
    b"MIME-Version: 1.0\r\nContent-Type: " + content_type.encode() + b"\r\n\r\n" + body)
parts = []
defects = [type(d).__name__ for d in msg.defects]
for part in msg.iter_parts():
    defects += [type(d).__name__ for d in part.defects]
    parts.append({
        "name": part.get_param("name", header="content-disposition"),
        "filename": part.get_filename(),
        "content_type": part.get("Content-Type"),
        "data_hex": part.get_payload(decode=True).hex(),
    })
print(json.dumps({"multipart": msg.is_multipart(), "parts": parts, "defects": defects}))
