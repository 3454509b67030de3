' A view kept from Source outlives the string that unbinding the source
' lets go.
Dim fs As New FastString
fs.UseStringAsSource(StrCopy("hello world"))
Dim mb As MemoryBlock = fs.Source
fs.Source = Nil
Print mb.StringValue(0, 11)
