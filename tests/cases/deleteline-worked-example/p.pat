[DeleteLine]
[Network]
TIMEOUT=10
Retry=3
Retry=3
Missing=1
