[DeleteSection]
[Legacy]
