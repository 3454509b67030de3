' Search and replace over words.txt with FastReplaceAllB: each pair is
' counted first (FastInStrB from the position after the previous match, so
' occurrences do not overlap, as in the replacement), then replaced.
'   plughost charset examples/replace.bas

Dim text As String = ReadAll("words.txt")
Print "before:", LenB(text), "bytes"

Replace("byte", "octet")
Replace("the ", "THE ")
Replace("string", "text")
Replace("zebra", "horse")
Replace(ChrB(10), " / ")

Print "after:", LenB(text), "bytes"
Print LeftB(text, 76)

Sub Replace(find As String, replacement As String)
    Dim matches As Integer = 0
    Dim position As Integer = FastInStrB(1, 0, text, find)
    While position > 0
        matches = matches + 1
        position = FastInStrB(position + LenB(find), 0, text, find)
    Wend
    Dim before As Integer = LenB(text)
    text = FastReplaceAllB(text, find, replacement)
    Print Quoted(find), "->", Quoted(replacement) + ":", matches, "matches, length changed by", LenB(text) - before
End Sub

' The piece in quotes, a line feed by its name.
Function Quoted(piece As String) As String
    If piece = ChrB(10) Then Return "line feed"
    Return """" + piece + """"
End Function
