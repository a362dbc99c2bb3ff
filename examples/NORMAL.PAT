; NORMAL.PAT: patches SYSTEM.INI for this site
[AddLine]
[386Enh]
TempDir=%TEMP%
device=*vnetbios
[DeleteLine]
[Network]
oldprotocol=1
[DeleteSection]
[Legacy]
[AddSection]
[Sound]
Volume=7
Balance=0
