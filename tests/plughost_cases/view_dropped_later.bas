' The string goes at the end of the first line, and the view only on the
' third, after it was read: that is a view that outlived its string.
Dim v As MemoryBlock = UseStringAsMemoryBlock(StrCopy("x"))
Print v.StringValue(0, 1)
v = Nil
Print "done"
