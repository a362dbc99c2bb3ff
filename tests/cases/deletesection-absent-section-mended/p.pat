[DeleteSection]
[X]
[AddLine]
[B]
n=1
