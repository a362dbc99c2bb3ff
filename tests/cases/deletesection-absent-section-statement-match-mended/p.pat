[DeleteSection]
[X]
[AddLine]
[Q]
x=5
