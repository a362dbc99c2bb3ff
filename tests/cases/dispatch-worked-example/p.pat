; patch for the network section
[AddLine] add the time-out
[Network]
Timeout=30
[deleteline]
[Network]
Old=1
[DeleteSection]
[Legacy]
