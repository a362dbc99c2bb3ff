[AddLine]
[Network]
Retry=3
Log=on

Debug=1
