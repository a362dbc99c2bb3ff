[AddSection]
[Network]
Timeout=30

Retry=3
