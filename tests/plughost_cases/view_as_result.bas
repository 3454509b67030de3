' A FastString whose buffer is the view of a string that goes at once: its
' appends write into the bytes the host keeps.
Dim fs As New FastString
fs.Result = UseStringAsMemoryBlock(EmptyString(100000, 46))
For i As Integer = 1 To 1000
    fs.AppendString("abcdefghij")
Next
Print fs.Length, fs.GetSectString(9991, 10)
