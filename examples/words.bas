' A word tokenizer over words.txt: words are runs of letters, found with
' InCharSet (the first byte that is a letter) and OutCharSet (the first that
' is not). They are counted, the longest is kept, and a frequency table of
' the words in lower case is kept in two arrays.
'   plughost charset examples/words.bas

Dim text As String = ReadAll("words.txt")
Dim letters As String = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
Print "bytes:", LenB(text)

Dim words(-1) As String
Dim counts(-1) As Integer
Dim total As Integer
Dim longest As String = ""
Dim position As Integer = 1
Do
    Dim first As Integer = InCharSet(text, position, 0, letters)
    If first = 0 Then Exit Do
    Dim after As Integer = OutCharSet(text, first, 0, letters)
    If after = 0 Then after = LenB(text) + 1
    Dim word As String = MidB(text, first, after - first)
    total = total + 1
    If LenB(word) > LenB(longest) Then longest = word
    Tally(Lowered(word))
    position = after
Loop

Print "words:", total, "distinct:", Ubound(words) + 1
Print "longest:", longest, LenB(longest)

' The five most frequent, the earlier seen first among equals.
Print "most frequent:"
For rank = 1 To 5
    Dim best As Integer = 0
    For i = 1 To Ubound(counts)
        If counts(i) > counts(best) Then best = i
    Next
    Print " ", words(best), counts(best)
    counts(best) = -counts(best)
Next

' Adds one to the count of the word, adding the word when it is new.
Sub Tally(word As String)
    For i = 0 To Ubound(words)
        If words(i) = word Then
            counts(i) = counts(i) + 1
            Exit Sub
        End If
    Next
    Redim words(Ubound(words) + 1)
    Redim counts(Ubound(counts) + 1)
    words(Ubound(words)) = word
    counts(Ubound(counts)) = 1
End Sub

' The word with A to Z made a to z.
Function Lowered(word As String) As String
    Dim lower As String = ""
    For i = 1 To LenB(word)
        Dim code As Integer = AscB(MidB(word, i, 1))
        If code >= 65 And code <= 90 Then code = code + 32
        lower = lower + ChrB(code)
    Next
    Return lower
End Function
