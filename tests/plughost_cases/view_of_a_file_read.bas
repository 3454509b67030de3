' The text ReadAll makes goes at the end of the first line while the view
' still points into it: the host keeps the bytes, and warns at the end.
Dim text As MemoryBlock = UseStringAsMemoryBlock(ReadAll("view_of_a_file_read.bas"))
Print text.GetSize
Print text.InByte(0, -1, 10)
Print text.StringValue(0, 9)
