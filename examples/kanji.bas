1 ' kanji.bas - Pictures from double-byte characters.
2 ' Draws a frame with the box-drawing characters of Shift_JIS, a night
3 ' landscape of kanji, and the hiragana in the order of their codes.
4 ' Every character fills one cell of the screen, whether it has one
5 ' byte or two. Shows string literals holding Shift_JIS text, CHR with
6 ' a two-byte code, and FOR over a range of codes. This file is in
7 ' Shift_JIS, as every program file is. Buttons: none; it ends by itself.
10 cls
20 ' The frame: „¬„ª„­ on top, „« at the sides, „¯„ª„® at the bottom.
30 locate 0,0: print "„¬";: for x=1 to 26: print "„ª";: next: print "„­";
40 for y=1 to 15: locate 0,y: print "„«";: locate 27,y: print "„«";: next
50 locate 0,16: print "„¯";: for x=1 to 26: print "„ª";: next: print "„®";
60 locate 9,1: print "–é‚ÌR‚ÆŒ"
70 ' Stars, white and black, where RND puts them; the moon over them.
80 for i=1 to 14: locate 1+rnd 26,2+rnd 4: r=rnd 3
90 if r=0 then print "™";
95 if r<>0 then print "š";
100 next: locate 21,3: print "Œ"
110 locate 3,6: print "R": locate 7,5: print "R": locate 8,6: print "R"
120 locate 15,6: print "R": locate 19,5: print "R": locate 20,6: print "R"
130 locate 2,7: print "–Ø—ÑX@‰Æ@–Ø—ÑX@–Ø–Ø—ÑX"
140 locate 1,8: print "``````ì```````````````````"
150 locate 5,10: print "‚µ‚¸‚©‚È–é‚Å‚·B"
160 ' The hiragana from ‚Ÿ (0x829f) to ‚ñ (0x82f1), 26 to a row.
170 for c=0x829f to 0x82f1: k=c-0x829f: locate 1+k-k/26*26,12+k/26: print chr c;: next
180 debug "drew ";c-0x829f+1;" hiragana, from ";chr 0x829f;" to ";chr 0x82f1
