' A FastString whose result is its source's view keeps that string while it
' holds the view in either role: appending after the source is unbound
' writes into live bytes, and nothing outlives its string.
Dim fs As New FastString
fs.UseStringAsSource(StrCopy("hello world"))
fs.Result = fs.Source
fs.Source = Nil
fs.AppendByte(65)
Print fs.GetString()
