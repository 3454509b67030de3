' A view kept from Source outlives the string that UseStringAsSource
' replaces.
Dim fs As New FastString
fs.UseStringAsSource(EmptyString(100, 46))
Dim v As MemoryBlock = fs.Source
fs.UseStringAsSource("other")
Print v.Byte(0), v.GetSize
