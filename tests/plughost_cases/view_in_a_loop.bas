' Each round makes a view of a new string, then lets the string go while the
' view lives; the view goes only when the next round declares it anew.
For i As Integer = 1 To 2
  Dim s As String = StrCopy("abc")
  Dim mb As MemoryBlock = UseStringAsMemoryBlock(s)
  s = "x"
  Print mb.StringValue()
Next
