' Splitting a line of comma-separated fields and rebuilding it: each field
' without its surrounding blanks, quoted, inner quotes doubled, the fields
' joined by semicolons.

Dim line As String = "Ada Lovelace, 1815 ,London ""UK"" "
Print LenB(line)

' Where the commas are: InByte searches from Start to the end (Finish 0).
Dim comma1 As Integer = InByte(1, 0, line, 44)
Dim comma2 As Integer = InByte(comma1 + 1, 0, line, 44)
Print "commas at", comma1, comma2
Print "no third comma:", InByte(comma2 + 1, 0, line, 44)

' Each field without its blanks: the first and the last byte not in " ".
Dim start1 As Integer = OutCharSet(line, 1, comma1 - 1, " ")
Dim end1 As Integer = OutRevCharSet(line, 1, comma1 - 1, " ")
Dim start2 As Integer = OutCharSet(line, comma1 + 1, comma2 - 1, " ")
Dim end2 As Integer = OutRevCharSet(line, comma1 + 1, comma2 - 1, " ")
Dim start3 As Integer = OutCharSet(line, comma2 + 1, 0, " ")
Dim end3 As Integer = OutRevCharSet(line, comma2 + 1, 0, " ")
Print start1, end1, start2, end2, start3, end3

Dim whole As New FastString(line)
Dim field1 As String = whole.GetSectString(start1, end1 - start1 + 1)
Dim field3 As String = whole.GetSectString(start3, end3 - start3 + 1)
Print field1, "|", field3

' Rebuilt in one buffer; the middle field is copied straight out of the
' line, bound as the source (offsets into a source count from 0).
Dim rebuilt As New FastString
rebuilt.AppendString("""" + field1 + """;""")
rebuilt.UseStringAsSource(line)
rebuilt.AppendSectSource(start2 - 1, end2 - start2 + 1)
rebuilt.AppendString(""";""")
rebuilt.AppendString(FastReplaceAllB(field3, """", """"""))
rebuilt.AppendByte(34)
Print rebuilt.GetString()
Print rebuilt.Length, rebuilt.InByte(1, 0, 59), rebuilt.InRevByte(1, 0, 59)
