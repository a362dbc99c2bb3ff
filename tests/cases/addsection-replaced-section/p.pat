[AddSection]
[Network]
Timeout=30
