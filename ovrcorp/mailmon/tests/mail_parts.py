# Lists the leaf parts of a message with Python's own email reader, one line each:
# content type, filename (or "-"), and the decoded payload as hex.
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.compat32)
if message.defects:
    print("defects:", message.defects)
for part in message.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b""
    print(part.get_content_type(), part.get_filename() or "-", payload.hex())
