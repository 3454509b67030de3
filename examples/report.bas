' A report of many lines built two ways: with s = s + piece, which makes a
' new string and copies everything before it at every step, and with a
' FastString, which appends in place. Both give the same text; the lines
' that start with "timing:" show how long each way took (the comparison of
' this example's output leaves them out, since they differ from run to run).
'   plughost charset examples/report.bas

Dim rows As Integer = 3000

Dim started As Double = Microseconds
Dim added As String = ""
For i = 1 To rows
    added = added + "row " + Str(i) + ": " + Str(i * i) + ChrB(10)
Next
Dim addedTime As Double = Microseconds - started

started = Microseconds
Dim fs As New FastString
For i = 1 To rows
    fs.AppendString("row ")
    fs.AppendString(Str(i))
    fs.AppendString(": ")
    fs.AppendString(Str(i * i))
    fs.AppendByte(10)
Next
Dim built As String = fs.GetString()
Dim builtTime As Double = Microseconds - started

Print "rows:", rows, "bytes:", LenB(added), LenB(built)
Print "the same text both ways:", added = built
Print "first line:", LeftB(built, InByte(1, 0, built, 10) - 1)
Dim lastStart As Integer = InRevByte(1, LenB(built) - 1, built, 10) + 1
Print "last line:", MidB(built, lastStart, LenB(built) - lastStart)
Print "timing: s = s + piece", Str(addedTime), "microseconds"
Print "timing: FastString", Str(builtTime), "microseconds"
