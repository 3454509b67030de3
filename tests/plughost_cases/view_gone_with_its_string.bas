' A view that goes at the end of the statement that made its string, or
' before the string, is no fault.
Print UseStringAsMemoryBlock(StrCopy("abc")).GetSize
Dim kept As String = StrCopy("hello")
Dim view As MemoryBlock = UseStringAsMemoryBlock(kept)
Print view.StringValue(0, 5)
view = Nil
kept = ""
Print "done"
