1 ' bounce.bas - A ball bouncing in a box.
2 ' The ball O moves one cell a frame and turns at the walls; the cells
3 ' it has passed keep a dot, so its path draws a pattern. Shows LOCATE
4 ' to draw anywhere, CLS, WAITVB to pace the frames, and printing with
5 ' ";" so that nothing moves to the next row. It stops by itself after
6 ' 250 frames (about five seconds).
7 ' Buttons: Esc (B) stops it early.
10 cls: print "  BOUNCE      Esc stops it"
20 for x=0 to 27: locate x,1: print "=";: locate x,16: print "=";: next
30 for y=2 to 15: locate 0,y: print "|";: locate 27,y: print "|";: next
40 X=3: Y=5: D=1: E=1: B=0: F=0
100 locate X,Y: print ".";
110 X=X+D: Y=Y+E
120 if X=1 or X=26 then D=-D: B=B+1
130 if Y=2 or Y=15 then E=-E: B=B+1
140 locate X,Y: print "O";
150 F=F+1: locate 1,17: print "frame "; F; "  bounces "; B;
160 waitvb 2
170 if scan and scan_b then goto 200
180 if F<250 then goto 100
200 cls: locate 10,7: print "THE END"
210 locate 3,9: print B; " bounces in "; F; " frames"
220 debug B;" bounces in ";F;" frames"
