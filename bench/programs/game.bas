10 X=1: Y=1: U=1: V=1: S=0
20 FOR F=1 TO 30000
30 LOCATE 0,0: PRINT "+--------------------------+";
40 FOR R=1 TO 15
50 LOCATE 0,R: PRINT "|                          |";
60 NEXT
70 LOCATE 0,16: PRINT "+--------------------------+";
80 X=X+U: IF X<1 OR X>26 THEN U=-U: X=X+U+U
90 Y=Y+V: IF Y<1 OR Y>15 THEN V=-V: Y=Y+V+V
100 LOCATE X,Y: PRINT "O";
110 S=S+X*Y AND 1023
120 LOCATE 0,17: PRINT "SCORE ";S;"   ";
130 NEXT
140 DEBUG S
